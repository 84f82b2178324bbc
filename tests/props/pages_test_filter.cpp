/*
 * A pinless filter that either withholds ISpecifyPropertyPages or offers one whose GetPages fills
 * its result and still fails.
 */
#include "tests/props/pages_test_filter.h"

#include "encoder/soft_encoder_settings.h"

namespace {
// {5E0D4C1B-2A3F-4E6D-8B7C-9A1B2C3D4E01}
constexpr CLSID kPagesTestFilterId = {0x5e0d4c1b, 0x2a3f, 0x4e6d, {0x8b, 0x7c, 0x9a, 0x1b, 0x2c, 0x3d, 0x4e, 0x01}};
}  // namespace

PagesTestFilter::PagesTestFilter(Pages pages) : BaseFilter(kPagesTestFilterId), pages_(pages) {}

PagesTestFilter::~PagesTestFilter() = default;

HRESULT PagesTestFilter::QueryFilterInterface(REFIID iid, void** out) {
  // With Pages::None the interface is refused here, although the class implements it.
  if (pages_ == Pages::FailingGetPages && iid == IID_ISpecifyPropertyPages) {
    return dshow::ShareInterface<ISpecifyPropertyPages>(this, out);
  }
  return E_NOINTERFACE;
}

STDMETHODIMP PagesTestFilter::GetPages(CAUUID* pages) {
  // Counted before the null check, so a call that gets E_POINTER counts too.
  ++getPagesCalls_;
  if (pages == nullptr) return E_POINTER;
  auto* ids = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (ids == nullptr) return E_OUTOFMEMORY;
  ids[0] = CLSID_SoftEncoderPage;
  pages->cElems = 1;
  pages->pElems = ids;
  leftArray_ = ids;
  return E_FAIL;
}

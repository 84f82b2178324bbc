/*
 * Builds a filter from a layout string and restricts its pins to one I420 size, so that
 * connections in a test turn on pin order and the accept flag. The filter owns the pins in layout
 * order, and two lists of borrowed pointers, one per direction, let tests pick a pin by its
 * number. An output offers the one type, and both ends check a type against the same size.
 */
#include "tests/graph/pin_test_filters.h"

namespace graph_test {

namespace {
// {9D3A62F4-0B8E-4F1C-A5D7-3E2B1C0F9A01}
constexpr CLSID kMultiPinFilterId = {0x9d3a62f4, 0x0b8e, 0x4f1c, {0xa5, 0xd7, 0x3e, 0x2b, 0x1c, 0x0f, 0x9a, 0x01}};

// I420 takes 12 bits a pixel, so 64 x 48 gives 4608 bytes.
uint32_t ImageSize() { return kPinTestSize.width * kPinTestSize.height * 3 / 2; }

bool IsTestType(const AM_MEDIA_TYPE& mt) {
  dshow::VideoSize size{};
  return dshow::ReadI420VideoType(mt, &size) && size.width == kPinTestSize.width && size.height == kPinTestSize.height;
}
}  // namespace

MultiPinFilter::MultiPinFilter(const std::string& layout, bool acceptingInputs)
    : BaseFilter(kMultiPinFilterId), acceptingInputs_(acceptingInputs) {
  for (char kind : layout) {
    if (kind == 'i') {
      std::wstring name = L"In" + std::to_wstring(inputs_.size());
      pins_.push_back(std::make_unique<In>(*this, name.c_str()));
      inputs_.push_back(pins_.back().get());
    } else {
      // Any letter other than 'i' ends up here. Numbers run per direction: "oio" gives Out0, In0,
      // Out1.
      std::wstring name = L"Out" + std::to_wstring(outputs_.size());
      pins_.push_back(std::make_unique<Out>(*this, name.c_str()));
      outputs_.push_back(pins_.back().get());
    }
  }
}

MultiPinFilter::~MultiPinFilter() = default;

IPin* MultiPinFilter::Input(int n) { return inputs_[n]; }
IPin* MultiPinFilter::Output(int n) { return outputs_[n]; }

STDMETHODIMP MultiPinFilter::EnumPins(IEnumPins** pins) {
  if (FAILED(enumPinsResult)) {
    if (pins != nullptr) *pins = nullptr;
    return enumPinsResult;
  }
  return BaseFilter::EnumPins(pins);
}

MultiPinFilter::In::In(MultiPinFilter& owner, const wchar_t* name) : InputPin(owner, name), owner_(owner) {}

// S_FALSE refuses the type, though FAILED would not catch it.
HRESULT MultiPinFilter::In::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return owner_.acceptingInputs_ && IsTestType(mt) ? S_OK : S_FALSE;
}

MultiPinFilter::Out::Out(MultiPinFilter& owner, const wchar_t* name) : OutputPin(owner, name) {}

HRESULT MultiPinFilter::Out::CheckMediaType(const AM_MEDIA_TYPE& mt) { return IsTestType(mt) ? S_OK : S_FALSE; }

HRESULT MultiPinFilter::Out::GetMediaType(int index, dshow::MediaType* out) {
  if (index != 0) return VFW_S_NO_MORE_ITEMS;
  return dshow::MakeI420VideoType(kPinTestSize.width, kPinTestSize.height, ImageSize(), 400000, out);
}

HRESULT MultiPinFilter::Out::BufferRequirements(ALLOCATOR_PROPERTIES* props) {
  // Only raises the size: 1000 becomes 4608, while 8000 stays.
  if (props->cbBuffer < static_cast<long>(ImageSize())) props->cbBuffer = static_cast<long>(ImageSize());
  return S_OK;
}

std::wstring PinId(IPin* pin) {
  LPWSTR id = nullptr;
  if (pin == nullptr || FAILED(pin->QueryId(&id))) return L"";
  std::wstring text(id);
  // QueryId allocates the string for the caller, who must free it; text is a copy.
  CoTaskMemFree(id);
  return text;
}

}  // namespace graph_test

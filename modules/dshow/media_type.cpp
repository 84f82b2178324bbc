/*
 * Copies and frees media types so that each structure has its own format block in task memory and
 * its own counted pUnk. The free functions do the work on raw structures; MediaType wraps one of
 * them, frees it on destruction and replaces it only once a new copy has succeeded.
 */
#include "modules/dshow/media_type.h"

#include <cstring>
#include <utility>

namespace dshow {

void FreeMediaTypeContents(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  mt.formattype = GUID_NULL;
  if (IUnknown* unk = mt.pUnk) {
    mt.pUnk = nullptr;
    unk->Release();
  }
}

HRESULT CopyMediaTypeContents(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src) {
  // The flat copy brings in src's pointers; they are nulled at once so that a failure cannot leave
  // dst sharing them.
  dst = src;
  dst.pbFormat = nullptr;
  dst.pUnk = nullptr;
  if (src.cbFormat != 0 && src.pbFormat != nullptr) {
    dst.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
    if (dst.pbFormat == nullptr) {
      dst.cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst.pbFormat, src.pbFormat, src.cbFormat);
  } else {
    // A length without a block, or a block of length zero, is copied as no format at all.
    dst.cbFormat = 0;
  }
  dst.pUnk = src.pUnk;
  if (dst.pUnk != nullptr) dst.pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateTaskMediaType(const AM_MEDIA_TYPE& src) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (mt == nullptr) return nullptr;
  if (FAILED(CopyMediaTypeContents(*mt, src))) {
    // The failed copy owns nothing, so only the structure itself is freed.
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

void DeleteTaskMediaType(AM_MEDIA_TYPE* mt) {
  if (mt == nullptr) return;
  FreeMediaTypeContents(*mt);
  CoTaskMemFree(mt);
}

bool IsFullySpecified(const AM_MEDIA_TYPE& mt) {
  return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL && mt.formattype != GUID_NULL;
}

bool MatchesPartialType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& partial) {
  return (partial.majortype == GUID_NULL || partial.majortype == mt.majortype) &&
         (partial.subtype == GUID_NULL || partial.subtype == mt.subtype) &&
         (partial.formattype == GUID_NULL || partial.formattype == mt.formattype);
}

MediaType::MediaType() { std::memset(&mt_, 0, sizeof mt_); }

MediaType::~MediaType() { FreeMediaTypeContents(mt_); }

// Starts out empty and swaps, which leaves other empty and still valid.
MediaType::MediaType(MediaType&& other) noexcept : MediaType() { std::swap(mt_, other.mt_); }

MediaType& MediaType::operator=(MediaType&& other) noexcept {
  // The old contents move into other and are freed when it is destroyed or cleared.
  std::swap(mt_, other.mt_);
  return *this;
}

HRESULT MediaType::Set(const AM_MEDIA_TYPE& src) {
  if (&src == &mt_) return S_OK;
  AM_MEDIA_TYPE copy;
  // Copied before the old contents are freed, so running out of memory leaves the held type
  // intact.
  HRESULT hr = CopyMediaTypeContents(copy, src);
  if (FAILED(hr)) return hr;
  FreeMediaTypeContents(mt_);
  mt_ = copy;
  return S_OK;
}

BYTE* MediaType::AllocFormat(ULONG size) {
  if (mt_.pbFormat != nullptr) CoTaskMemFree(mt_.pbFormat);
  mt_.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
  // On failure the length drops to 0 along with the pointer; the GUIds, formattype included, are
  // not touched here.
  mt_.cbFormat = mt_.pbFormat != nullptr ? size : 0;
  if (mt_.pbFormat != nullptr) std::memset(mt_.pbFormat, 0, size);
  return mt_.pbFormat;
}

void MediaType::Clear() {
  FreeMediaTypeContents(mt_);
  // Freeing leaves the major type, subtype and remaining fields as they were, so they are zeroed
  // here.
  std::memset(&mt_, 0, sizeof mt_);
}

HRESULT MediaType::CopyTo(AM_MEDIA_TYPE* dst) const {
  if (dst == nullptr) return E_POINTER;
  return CopyMediaTypeContents(*dst, mt_);
}

}  // namespace dshow

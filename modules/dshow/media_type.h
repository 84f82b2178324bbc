// AM_MEDIA_TYPE ownership: a type owns its format block and its pUnk reference.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <memory>

namespace dshow {

// Releases what a type owns (format block, pUnk) and clears those fields.
void FreeMediaTypeContents(AM_MEDIA_TYPE& mt);
// Deep copy into dst, whose old contents are not freed. On failure dst owns nothing.
HRESULT CopyMediaTypeContents(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src);
// A task-memory copy, the kind IEnumMediaTypes::Next hands out; null when out of memory.
AM_MEDIA_TYPE* CreateTaskMediaType(const AM_MEDIA_TYPE& src);
// Frees a type from CreateTaskMediaType or from any pin's enumerator.
void DeleteTaskMediaType(AM_MEDIA_TYPE* mt);

// Major type, subtype and format type all given.
bool IsFullySpecified(const AM_MEDIA_TYPE& mt);
// Every GUID_NULL among the three GUIDs of partial matches anything.
bool MatchesPartialType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& partial);

struct TaskMediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* mt) const { DeleteTaskMediaType(mt); }
};
// A type handed out by an enumerator, freed once.
using TaskMediaType = std::unique_ptr<AM_MEDIA_TYPE, TaskMediaTypeDeleter>;

// A media type held by value; copies are explicit because they can fail.
class MediaType {
 public:
  MediaType();
  ~MediaType();
  MediaType(MediaType&& other) noexcept;
  MediaType& operator=(MediaType&& other) noexcept;
  MediaType(const MediaType&) = delete;
  MediaType& operator=(const MediaType&) = delete;

  HRESULT Set(const AM_MEDIA_TYPE& src);
  // A zeroed format block of size bytes, replacing the old one; null when out of memory.
  BYTE* AllocFormat(ULONG size);
  void Clear();
  // Deep copy into a caller's structure (for ConnectionMediaType and the like).
  HRESULT CopyTo(AM_MEDIA_TYPE* dst) const;

  const AM_MEDIA_TYPE& get() const { return mt_; }
  AM_MEDIA_TYPE& get() { return mt_; }
  const AM_MEDIA_TYPE* operator->() const { return &mt_; }
  AM_MEDIA_TYPE* operator->() { return &mt_; }

 private:
  AM_MEDIA_TYPE mt_;
};

}  // namespace dshow

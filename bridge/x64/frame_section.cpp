/*
 * Creates a section backed by the paging file with one writable view over all of it; a failed
 * Create leaves the object empty, at capacity 0.
 */
#include "bridge/x64/frame_section.h"

bool FrameSection::Create(uint32_t capacity, DWORD& error) {
  Release();
  section_.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, capacity, nullptr));
  if (section_) view_.Reset(MapViewOfFile(section_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!view_) {
    error = GetLastError();
    Release();
    return false;
  }
  capacity_ = capacity;
  return true;
}

void FrameSection::Release() {
  view_.Reset();
  section_.Reset();
  capacity_ = 0;
}

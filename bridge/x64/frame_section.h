// One unnamed section the host's frames or the encoded frames travel
// through, mapped in this process and lent to the helper.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/win_handles.h"

class FrameSection {
 public:
  // False, with the error in `error`, when the section cannot be made.
  bool Create(uint32_t capacity, DWORD& error);
  void Release();
  uint8_t* data() const { return static_cast<uint8_t*>(view_.get()); }
  uint32_t capacity() const { return capacity_; }
  HANDLE handle() const { return section_.get(); }

 private:
  UniqueHandle section_;
  MappedView view_;
  uint32_t capacity_ = 0;
};

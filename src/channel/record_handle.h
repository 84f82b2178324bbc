// A kernel handle the session owns whose value a field of its record shows:
// the push source reads the field in place, so the field stays a raw HANDLE.
#pragma once

#include <windows.h>

#include "common/win_handles.h"

class RecordHandle {
 public:
  explicit RecordHandle(HANDLE* field) : field_(field) {}
  RecordHandle(const RecordHandle&) = delete;
  RecordHandle& operator=(const RecordHandle&) = delete;
  // The field goes null before the handle is closed.
  ~RecordHandle() { Reset(); }

  // Takes handle over (closing what was held) and shows it in the field.
  void Reset(HANDLE handle = nullptr) {
    *field_ = nullptr;
    owned_.Reset(handle);
    *field_ = owned_.get();
  }
  HANDLE get() const { return owned_.get(); }
  explicit operator bool() const { return static_cast<bool>(owned_); }

 private:
  HANDLE* field_;
  UniqueHandle owned_;
};

// A stream replayed instead of coded (the profile's replay=PATH): either a
// recording of an encoder filter's samples ("NORVREC1", replayed sample by
// sample with its flags and times), or a plain Annex B file (.h264, .264)
// cut into access units, each made a coded picture for the packager. Loaded
// once, when the profile is taken, and shared by the streams that replay it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/h264/access_units.h"
#include "common/recording/sample_recording.h"
#include "encoder/coded_pictures.h"

namespace soft_encoder {

class ReplayScript {
 public:
  // S_OK with *out set, or: the file's own error as an HRESULT
  // (HRESULT_FROM_WIN32) when it cannot be read; VFW_E_INVALID_FILE_FORMAT
  // for a truncated or inconsistent recording, or an Annex B file without
  // an access unit; VFW_E_UNKNOWN_FILE_TYPE for a file that is neither.
  static HRESULT Load(const wchar_t* path, std::shared_ptr<const ReplayScript>* out);

  bool isRecording() const { return recording_; }
  const std::vector<recording::Sample>& samples() const { return samples_; }
  size_t accessUnits() const { return units_.size(); }
  // Access unit `index` as one coded picture, each unit with a start code of
  // startCodeBytes (3 or 4). May throw std::bad_alloc.
  void AccessUnit(size_t index, int startCodeBytes, CodedPicture& out) const;

 private:
  bool recording_ = false;
  std::vector<recording::Sample> samples_;
  std::vector<uint8_t> stream_;
  std::vector<h264::ByteSpan> units_;
};

}  // namespace soft_encoder

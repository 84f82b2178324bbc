/*
 * Times the two costs a bridge run is held against: whole frames through an in-process coder, and
 * one frame's memcpy into shared memory backed by the page file. CoreMs returns the total for
 * count frames, while the two copy functions return ms per frame, so only the first must still be
 * divided by count. The frames are reused in turn and frames[0] gives the size for all of them, so
 * the vector must not be empty and its frames must be equally large. A negative result means that
 * a setup step or an encode failed.
 */
#include "bench/bridge_baselines.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "bench/bench_clock.h"
#include "bench/counting_sink.h"
#include "common/win_handles.h"
#include "encoder/h264/lossless_h264_encoder.h"

namespace {

constexpr int kCopyBatches = 5;
constexpr int64_t kFrameDuration = 400000;  // 25 fps in 100-ns units

}  // namespace

double CoreMs(int width, int height, const std::vector<Bytes>& frames, int count) {
  LosslessH264Encoder coder;
  H264StreamConfig config;
  config.width = width;
  config.height = height;
  config.frameDuration100ns = kFrameDuration;
  config.idrPeriod = LosslessH264Encoder::kDefaultIdrPeriod;
  if (!coder.Configure(config)) return -1;
  CountingSink sink;
  Stopwatch clock;
  for (int k = 0; k < count; ++k) {
    if (!coder.EncodeFrame(frames[k % frames.size()].data(), frames[0].size(), sink)) return -1;
  }
  return clock.Ms();
}

double MappedCopyMs(const std::vector<Bytes>& frames, int count) {
  const DWORD size = static_cast<DWORD>(frames[0].size());
  UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr));
  if (!section) return -1;
  MappedView view(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return -1;
  std::memcpy(view.get(), frames[0].data(), size);  // the pages come in once
  // Above any real batch time, so the first batch replaces it.
  double best = 1e30;
  for (int b = 0; b < kCopyBatches; ++b) {
    Stopwatch clock;
    for (int k = 0; k < count; ++k) std::memcpy(view.get(), frames[k % frames.size()].data(), size);
    best = std::min(best, clock.Ms() / count);
  }
  return best;
}

double FreshViewCopyMs(const std::vector<Bytes>& frames, int count) {
  const DWORD size = static_cast<DWORD>(frames[0].size());
  UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr));
  if (!section) return -1;
  double best = 1e30;
  for (int b = 0; b < kCopyBatches; ++b) {
    Stopwatch clock;
    for (int k = 0; k < count; ++k) {
      // The view lives for one iteration, so each copy also pays for the mapping, the page faults
      // of a new view and the unmapping.
      MappedView view(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, 0));
      if (!view) return -1;
      std::memcpy(view.get(), frames[k % frames.size()].data(), size);
    }
    best = std::min(best, clock.Ms() / count);
  }
  return best;
}

// Frame channel throughput at 1920x1080: frames per second from NORVEncode
// through Framewell, the Sample Grabber and the Null Renderer (clock off),
// with the two events alone (a library that offers no words) and with the
// handover by words (the grabber then takes samples lent over the slots),
// beside the copies the channel is made of: a fresh view per frame (map +
// memcpy + unmap) and a view that stays mapped.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api/default_session.h"
#include "api/operations.h"
#include "common/win_handles.h"
#include "pellmark.h"
#include "tests/framewell/framewell_rig.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
// I420 has a full luma plane and two quarter-size chroma planes: 1920 * 1080 * 3 / 2 = 3110400
// bytes.
constexpr uint32_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr int kFrames = 300;
constexpr int kDistinctFrames = 4;
constexpr DWORD kStreamTimeoutMs = 120000;

class Stopwatch {
 public:
  Stopwatch() {
    // The frequency is read before the counter, so that this query is not part of the measured
    // time.
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
  }
  double Seconds() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency_.QuadPart);
  }

 private:
  LARGE_INTEGER frequency_, start_;
};

// Noise from a linear congruential generator with a fixed seed, so every run copies the same
// bytes. x carries on from one frame to the next, which makes the frames differ.
std::vector<std::vector<uint8_t>> MakeFrames() {
  std::vector<std::vector<uint8_t>> frames(kDistinctFrames, std::vector<uint8_t>(kFrameBytes));
  uint32_t x = 12345;
  for (auto& frame : frames) {
    for (uint8_t& b : frame) {
      x = x * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
      // periods.
      b = static_cast<uint8_t>(x >> 24);
    }
  }
  return frames;
}

// One stream of kFrames through the running graph; seconds, or a negative
// value when the stream did not arrive whole.
double TimeChannelStream(FramewellRig& rig, const std::vector<std::vector<uint8_t>>& frames,
                         std::atomic<int>& delivered) {
  rig.control()->Stop();
  rig.ResetChannel();
  DrainEvents(rig.events());
  delivered = 0;
  DefaultSession()->graphRunning = false;
  Stopwatch clock;
  for (int i = 0; i < kFrames; ++i) {
    if (NORVEncode(nullptr, nullptr, frames[i % kDistinctFrames].data(), kFrameBytes) != NORV_OK) return -1;
  }
  NORVEncode(nullptr, nullptr, nullptr, 0);
  if (!WaitForCompletion(rig.events(), kStreamTimeoutMs)) return -1;
  double seconds = clock.Seconds();
  return delivered == kFrames ? seconds : -1;
}

// Seconds for kFrames copies, each through its own view. main calls this first on a new section,
// so the first pass also pays for the section's pages being created.
double TimeFreshViews(HANDLE section, const std::vector<std::vector<uint8_t>>& frames) {
  Stopwatch clock;
  for (int i = 0; i < kFrames; ++i) {
    MappedView view(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    if (!view) return -1;
    std::memcpy(view.get(), frames[i % kDistinctFrames].data(), kFrameBytes);
  }
  return clock.Seconds();
}

double TimeMappedView(HANDLE section, const std::vector<std::vector<uint8_t>>& frames) {
  MappedView view(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return -1;
  std::memcpy(view.get(), frames[0].data(), kFrameBytes);  // fault the pages in once
  // Started after the mapping and the first copy, so only plain copies are timed.
  Stopwatch clock;
  for (int i = 0; i < kFrames; ++i) std::memcpy(view.get(), frames[i % kDistinctFrames].data(), kFrameBytes);
  return clock.Seconds();
}

void PrintRow(const char* what, double seconds) {
  if (seconds < 0) {
    std::printf("  %-44s failed\n", what);
    return;
  }
  std::printf("  %-44s %9.1f frames/s  %8.3f ms/frame\n", what, kFrames / seconds, seconds * 1000.0 / kFrames);
}

}  // namespace

int main() {
  if (FAILED(CoInitialize(nullptr))) return 1;
  SetLogfile("channel_bench.log");
  const std::vector<std::vector<uint8_t>> frames = MakeFrames();

  double logged[2] = {-1, -1}, quiet[2] = {-1, -1}, fresh = -1, mapped = -1;
  for (int words = 0; words < 2; ++words) {
    std::atomic<int> delivered{0};
    FramewellRig rig;
    HRESULT hr = rig.Open(
        kWidth, kHeight, 400000,
        [&](double, const BYTE*, long length) {
          if (static_cast<uint32_t>(length) == kFrameBytes) ++delivered;
        },
        words != 0);
    if (FAILED(hr)) {
      std::fprintf(stderr, "graph not built: 0x%08lx\n", static_cast<unsigned long>(hr));
      return 1;
    }
    SetLogLevel(kLogError);
    TimeChannelStream(rig, frames, delivered);  // warm-up: first run, first page faults
    SetLogLevel(kLogDebug);
    logged[words] = TimeChannelStream(rig, frames, delivered);
    SetLogLevel(kLogError);
    quiet[words] = TimeChannelStream(rig, frames, delivered);
  }
  {
    UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kFrameBytes, nullptr));
    fresh = TimeFreshViews(section.get(), frames);
    mapped = TimeMappedView(section.get(), frames);
  }
  CoUninitialize();

  std::printf("frame channel, %dx%d I420 (%u bytes), %d frames each\n", kWidth, kHeight, kFrameBytes, kFrames);
  PrintRow("events: NORVEncode -> grabber (log 1)", logged[0]);
  PrintRow("events: NORVEncode -> grabber (log 2)", quiet[0]);
  PrintRow("words: NORVEncode -> grabber (log 1)", logged[1]);
  PrintRow("words: NORVEncode -> grabber (log 2)", quiet[1]);
  PrintRow("map + memcpy + unmap per frame", fresh);
  PrintRow("memcpy into a view that stays mapped", mapped);
  if (quiet[0] > 0 && quiet[1] > 0 && mapped > 0) {
    std::printf("time per frame, events (log 2) / mapped memcpy: %.2f\n", quiet[0] / mapped);
    std::printf("time per frame, words (log 2) / mapped memcpy:  %.2f\n", quiet[1] / mapped);
  }
  return 0;
}

// A host's path through whichever Norvane.dll lies beside this program: built
// in both trees, so the 32-bit program measures the 32-bit library and the
// 64-bit one (x64/) the bridge with its helper. run-benchmarks.sh runs both in
// turns and sets their rows side by side. For one size (720p, 1080p, 2160p),
// one line of CSV on stdout:
//   bits,size,frame_us,copy_us,call_us,first_init_ms,next_init_ms,encode_us,
//   latency_us,first_encode_ms,cycle_us,cold_copy_us
// frame_us: NORVEncode plus the NORVGetEncodedFrame calls that collect what
// is ready, per frame, over kFrames frames (the stream's own cost included);
// copy_us: one memcpy of a frame into a mapped view, the unit of cost, the
// same frame each time;
// call_us: the median NORVGetSPSPPS, a call that does almost nothing, so for
// the bridge the round trip to the helper; first_init_ms: the process's
// first NORVInit (for the bridge with the helper's start), next_init_ms: the
// second session's; encode_us: the NORVEncode calls alone, per frame;
// latency_us: the median time from a frame's NORVEncode call to its
// delivery, for a host that collects after every frame (the stand-in gives
// one unit per frame, in order, once the next frame begins); first_encode_ms:
// the session's first NORVEncode, which runs the graph; cycle_us: the median
// of frame_us's per-frame cycles, which a moment of the machine's other work
// moves less than their mean; cold_copy_us: copy_us with the distinct
// frames in turn (24 MB and more), which the caches do not hold, as a host's
// frames come.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "norvane.h"
#include "bench/bench_clock.h"
#include "common/win_handles.h"
#include "tests/support/encoder_params.h"
#include "tests/support/moving_pattern.h"

namespace {

constexpr int kFrames = 120;
constexpr int kDistinctFrames = 8;
constexpr int kCalls = 200;

struct Size {
  const char* name;
  int width, height;
};
constexpr Size kSizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The same frame copied again and again (it stays in the caches), or the
// distinct frames in turn, as a host's frames come (they do not).
double CopyUnitUs(const std::vector<std::vector<uint8_t>>& frames, bool distinct) {
  const size_t bytes = frames[0].size();
  UniqueHandle section(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes), nullptr));
  MappedView view(MapViewOfFile(section.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  std::vector<double> times;
  for (int i = 0; i < 30; ++i) {
    const std::vector<uint8_t>& frame = frames[distinct ? i % frames.size() : 0];
    Stopwatch clock;
    std::memcpy(view.get(), frame.data(), bytes);
    times.push_back(clock.Ms() * 1000.0);
  }
  return Median(times);
}

// Collects one unit; false when none was ready.
bool Collect(const EncoderOps& ops, std::vector<uint8_t>& buffer) {
  uint32_t length = static_cast<uint32_t>(buffer.size());
  int32_t header = 0;
  int32_t result = ops.getEncodedFrame(nullptr, buffer.data(), &length, &header);
  if (result == NORV_BUFFER_TOO_SMALL) {
    buffer.resize(length);
    result = ops.getEncodedFrame(nullptr, buffer.data(), &length, &header);
  }
  return result == NORV_OK && length > 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string wanted = argc > 1 ? argv[1] : "1080p";
  const Size* size = nullptr;
  for (const Size& s : kSizes)
    if (wanted == s.name) size = &s;
  if (size == nullptr) {
    std::fprintf(stderr, "usage: host_path_bench 720p|1080p|2160p\n");
    return 2;
  }
  ModuleHandle library(LoadLibraryW(L"Norvane.dll"));
  auto createEncoder = Export<NorvCreateEncoderFn>(library.get(), "NORVCreateEncoder");
  EncoderOps ops{};
  if (!createEncoder || createEncoder(&ops) != NORV_OK) {
    std::fprintf(stderr, "host_path_bench: Norvane.dll cannot be loaded beside the program\n");
    return 1;
  }
  const std::vector<std::vector<uint8_t>> frames = MovingPatternFrames(size->width, size->height, kDistinctFrames);
  const EncoderParams params = TestEncoderParams(size->width, size->height, true);
  std::vector<uint8_t> buffer(frames[0].size() * 2);

  double initMs[2] = {0, 0};
  double frameUs = 0, encodeUs = 0, callUs = 0, firstEncodeMs = 0;
  std::vector<double> cycles;
  // When each frame's NORVEncode began, and when each unit came out.
  std::vector<int64_t> handedIn, cameOut;
  for (int session = 0; session < 2; ++session) {
    void* token = nullptr;
    Stopwatch opening;
    if (ops.init(&token, &params) != NORV_OK) {
      std::fprintf(stderr, "host_path_bench: NORVInit failed (see norv.log)\n");
      return 1;
    }
    initMs[session] = opening.Ms();
    // Figures of a session that failed measure nothing: no row.
    int failed = 0;
    if (session == 0) {
      for (int i = 0; i < 10; ++i) {
        handedIn.push_back(CounterNow());
        Stopwatch encode;
        failed += ops.encode(nullptr, nullptr, frames[i % kDistinctFrames].data(),
                             static_cast<uint32_t>(frames[0].size())) != NORV_OK;
        if (i == 0) firstEncodeMs = encode.Ms();
        while (Collect(ops, buffer)) cameOut.push_back(CounterNow());
      }
      Stopwatch stream;
      double encodeMs = 0;
      for (int i = 0; i < kFrames; ++i) {
        handedIn.push_back(CounterNow());
        Stopwatch cycle;
        Stopwatch encode;
        failed += ops.encode(nullptr, nullptr, frames[i % kDistinctFrames].data(),
                             static_cast<uint32_t>(frames[0].size())) != NORV_OK;
        encodeMs += encode.Ms();
        while (Collect(ops, buffer)) cameOut.push_back(CounterNow());
        cycles.push_back(cycle.Ms() * 1000.0);
      }
      frameUs = stream.Ms() * 1000.0 / kFrames;
      encodeUs = encodeMs * 1000.0 / kFrames;
      std::vector<double> calls;
      for (int i = 0; i < kCalls; ++i) {
        uint32_t length = static_cast<uint32_t>(buffer.size());
        Stopwatch call;
        ops.getSpsPps(nullptr, buffer.data(), &length);
        calls.push_back(call.Ms() * 1000.0);
      }
      callUs = Median(calls);
    }
    failed += ops.encode(nullptr, nullptr, nullptr, 0) != NORV_OK;
    for (int idle = 0; idle < 20;) {
      if (Collect(ops, buffer)) {
        idle = 0;
      } else {
        ++idle;
        Sleep(1);
      }
    }
    failed += ops.close() != NORV_OK;
    if (failed != 0) {
      std::fprintf(stderr, "host_path_bench: %d calls of session %d failed (see norv.log)\n", failed, session + 1);
      return 1;
    }
  }
  // The timed frames' units: those after the ten of the start.
  std::vector<double> latencies;
  for (size_t i = 10; i < cameOut.size() && i < handedIn.size(); ++i)
    latencies.push_back(TicksToMs(cameOut[i] - handedIn[i]) * 1000.0);
  const double latencyUs = latencies.empty() ? 0 : Median(latencies);
  std::printf("%d,%s,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.2f,%.1f,%.1f\n", static_cast<int>(sizeof(void*) * 8),
              size->name, frameUs, CopyUnitUs(frames, false), callUs, initMs[0], initMs[1], encodeUs, latencyUs, firstEncodeMs,
              Median(cycles), CopyUnitUs(frames, true));
  return 0;
}

// A host's path through whichever Norvane.dll lies beside this program: built
// in both trees, so the 32-bit program measures the 32-bit library and the
// 64-bit one (x64/) the bridge with its helper. run-benchmarks.sh runs both in
// turns, sessions of every setting interleaved, and sets the rows side by
// side. host_path_bench SIZE (720p, 1080p, 2160p) prints one line of CSV on
// stdout, the fields of kHeader:
//   frame_us: NORVEncode plus the NORVGetEncodedFrame calls that collect what
//     is ready, per frame, over kFrames frames; cycle_us: the median of the
//     same cycles, which a moment of the machine's other work moves less;
//   encode_us: the NORVEncode calls alone, per frame;
//   copy_us: one memcpy of a frame into a mapped view, the same frame each
//     time (it stays in the caches), the unit of cost; cold_copy_us: the
//     distinct frames in turn (24 MB and more), as a host's frames come;
//   call_us: the median NORVGetSPSPPS, a call that does almost nothing, so
//     for the bridge the round trip to the helper;
//   latency_us: the median time from a frame's NORVEncode to its delivery;
//   first_init_ms, next_init_ms: the process's first NORVInit (for the
//     bridge with the helper's start) and the second session's;
//   first_encode_ms: the session's first NORVEncode, which runs the graph;
//   host_cpu_ms, stream_cpu_ms, helper_cpu_ms: processor time over the
//     timed frames of the host's thread, of the push source's streaming
//     thread and (bridge) of the helper's threads, -1 where there is none;
//     Wine counts it in 10 ms ticks, so the script sums it over sessions;
//   the handover's own figures over the timed frames (-1 with a library of
//     the events alone): writer_spin_us and reader_spin_us, the time each
//     side watched the words, writer_slept and reader_slept, waits that
//     slept, wakes, events set, lent, frames in samples over their slot,
//     in_place, frames the library found in their slot already (the
//     bridge's host wrote them there).
// Around the timed frames it opens two events by name that do not exist, so
// that a run under WINEDEBUG=+server shows where they begin and end.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "norvane.h"
#include "bench/bench_clock.h"
#include "bench/graph_process_threads.h"
#include "bench/handover_figures.h"
#include "common/win_handles.h"
#include "tests/support/encoder_params.h"
#include "tests/support/moving_pattern.h"

namespace {

constexpr int kWarmFrames = 10;
constexpr int kFrames = 300;
constexpr int kDistinctFrames = 8;
constexpr int kCalls = 200;

constexpr char kHeader[] =
    "bits,size,frame_us,cycle_us,encode_us,copy_us,cold_copy_us,call_us,latency_us,first_init_ms,next_init_ms,"
    "first_encode_ms,host_cpu_ms,stream_cpu_ms,helper_cpu_ms,frames,writer_spin_us,reader_spin_us,writer_slept,"
    "reader_slept,wakes,lent,in_place";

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
  if (v.empty()) return 0;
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

// A request the trace of the wineserver shows with this name.
void MarkInServerTrace(const wchar_t* name) { UniqueHandle(OpenEventW(SYNCHRONIZE, FALSE, name)); }

struct StreamFigures {
  double frameUs = 0, encodeUs = 0, cycleUs = 0, latencyUs = 0, firstEncodeMs = 0, callUs = 0;
  double hostCpuMs = 0, streamCpuMs = -1, helperCpuMs = -1;
  HandoverFigures before, after;
};

double Delta(double before, double after) { return before < 0 || after < 0 ? -1 : after - before; }

// The first session's frames: the warm ones, then the timed ones.
int StreamFrames(const EncoderOps& ops, const std::vector<std::vector<uint8_t>>& frames, int64_t frameSize,
                 StreamFigures* f) {
  std::vector<uint8_t> buffer(frames[0].size() * 2);
  const uint32_t bytes = static_cast<uint32_t>(frames[0].size());
  // When each frame's NORVEncode began, and when each unit came out: the
  // stand-in gives one unit per frame, in order.
  std::vector<int64_t> handedIn, cameOut;
  int failed = 0;
  for (int i = 0; i < kWarmFrames; ++i) {
    handedIn.push_back(CounterNow());
    Stopwatch encode;
    failed += ops.encode(nullptr, nullptr, frames[i % kDistinctFrames].data(), bytes) != NORV_OK;
    if (i == 0) f->firstEncodeMs = encode.Ms();
    while (Collect(ops, buffer)) cameOut.push_back(CounterNow());
  }
  const DWORD graph = GraphProcessId();
  const GraphThreadTimes threadsBefore = ReadGraphThreadTimes(graph);
  f->before = ReadHandoverFigures(graph, frameSize);
  const double hostBefore = ThreadCpuMs();
  MarkInServerTrace(L"norv-bench-stream-begins");
  std::vector<double> cycles;
  double encodeMs = 0;
  Stopwatch stream;
  for (int i = 0; i < kFrames; ++i) {
    handedIn.push_back(CounterNow());
    Stopwatch cycle;
    failed += ops.encode(nullptr, nullptr, frames[i % kDistinctFrames].data(), bytes) != NORV_OK;
    encodeMs += cycle.Ms();
    while (Collect(ops, buffer)) cameOut.push_back(CounterNow());
    cycles.push_back(cycle.Ms() * 1000.0);
  }
  f->frameUs = stream.Ms() * 1000.0 / kFrames;
  MarkInServerTrace(L"norv-bench-stream-ends");
  f->hostCpuMs = ThreadCpuMs() - hostBefore;
  const GraphThreadTimes threadsAfter = ReadGraphThreadTimes(graph);
  f->streamCpuMs = Delta(threadsBefore.streamingMs, threadsAfter.streamingMs);
  f->helperCpuMs = Delta(threadsBefore.helperMs, threadsAfter.helperMs);
  f->after = ReadHandoverFigures(graph, frameSize);
  f->encodeUs = encodeMs * 1000.0 / kFrames;
  f->cycleUs = Median(cycles);
  std::vector<double> latencies;
  for (size_t i = kWarmFrames; i < cameOut.size() && i < handedIn.size(); ++i)
    latencies.push_back(TicksToMs(cameOut[i] - handedIn[i]) * 1000.0);
  f->latencyUs = Median(latencies);
  std::vector<double> calls;
  for (int i = 0; i < kCalls; ++i) {
    uint32_t length = static_cast<uint32_t>(buffer.size());
    Stopwatch call;
    ops.getSpsPps(nullptr, buffer.data(), &length);
    calls.push_back(call.Ms() * 1000.0);
  }
  f->callUs = Median(calls);
  return failed;
}

int EndAndClose(const EncoderOps& ops, std::vector<uint8_t>& buffer) {
  int failed = ops.encode(nullptr, nullptr, nullptr, 0) != NORV_OK;
  for (int idle = 0; idle < 20;) {
    if (Collect(ops, buffer)) {
      idle = 0;
    } else {
      ++idle;
      Sleep(1);
    }
  }
  return failed + (ops.close() != NORV_OK);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string wanted = argc > 1 ? argv[1] : "1080p";
  if (wanted == "header") {
    std::printf("%s\n", kHeader);
    return 0;
  }
  const Size* size = nullptr;
  for (const Size& s : kSizes)
    if (wanted == s.name) size = &s;
  if (size == nullptr) {
    std::fprintf(stderr, "usage: host_path_bench 720p|1080p|2160p|header\n");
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
  const int64_t frameSize = static_cast<int64_t>(size->width) * size->height * 3 / 2;
  std::vector<uint8_t> buffer(frames[0].size() * 2);

  double initMs[2] = {0, 0};
  StreamFigures f;
  for (int session = 0; session < 2; ++session) {
    void* token = nullptr;
    Stopwatch opening;
    if (ops.init(&token, &params) != NORV_OK) {
      std::fprintf(stderr, "host_path_bench: NORVInit failed (see norv.log)\n");
      return 1;
    }
    initMs[session] = opening.Ms();
    // Figures of a session that failed measure nothing: no row.
    int failed = session == 0 ? StreamFrames(ops, frames, frameSize, &f) : 0;
    failed += EndAndClose(ops, buffer);
    if (failed != 0) {
      std::fprintf(stderr, "host_path_bench: %d calls of session %d failed (see norv.log)\n", failed, session + 1);
      return 1;
    }
  }
  const bool figures = f.before.read && f.after.read;
  auto spinUs = [&](const frame_handover::SideFigures& a, const frame_handover::SideFigures& b) {
    return figures ? TicksToMs(static_cast<int64_t>(b.spinTicks - a.spinTicks)) * 1000.0 : -1.0;
  };
  auto count = [&](uint32_t a, uint32_t b) { return figures ? static_cast<long>(b - a) : -1L; };
  std::printf(
      "%d,%s,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.2f,%.1f,%.1f,%.1f,%d,%.0f,%.0f,%ld,%ld,%ld,%ld,%ld\n",
      static_cast<int>(sizeof(void*) * 8), size->name, f.frameUs, f.cycleUs, f.encodeUs, CopyUnitUs(frames, false),
      CopyUnitUs(frames, true), f.callUs, f.latencyUs, initMs[0], initMs[1], f.firstEncodeMs, f.hostCpuMs,
      f.streamCpuMs, f.helperCpuMs, kFrames, spinUs(f.before.writer, f.after.writer),
      spinUs(f.before.reader, f.after.reader), count(f.before.writer.slept, f.after.writer.slept),
      count(f.before.reader.slept, f.after.reader.slept),
      count(f.before.writer.wakes + f.before.reader.wakes, f.after.writer.wakes + f.after.reader.wakes),
      count(f.before.framesLent, f.after.framesLent), count(f.before.framesInPlace, f.after.framesInPlace));
  return 0;
}

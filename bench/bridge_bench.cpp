// What the library costs between a host and its encoder, at 1280x720,
// 1920x1080 and 3840x2160, at log levels ERROR and DEBUG (the default), with
// untimed and with time-stamped encoder output:
//   (a) the software encoder's core alone, in process;
//   (b) the same frames through Norvane.dll as a host drives it (NORVInit with
//       warm-up, NORVEncode, NORVGetEncodedFrame after every frame, the end of
//       the stream; NORVClose is timed apart);
//   (c) one memcpy of a frame into a view that stays mapped, the unit of cost;
//   (d) one map + memcpy + unmap of a fresh view.
// The bridge overhead per frame is ((b) - (a)) / N, also in units of (c).
// The machine is shared: every variant of a size takes its turn in each of
// kRuns rounds, and a row shows its best round and the median one. Whole
// sessions differ more than the log levels do (where the scheduler puts the
// host's and the streaming thread), so a DEBUG row also shows the level's own
// cost measured within sessions: the threshold changes every kLevelBlock
// frames (through Pellmark's SetLogLevel, as NORVInit sets it) and the frame
// cycles at the two levels are compared. Then the cost of opening and closing
// sessions: 1, 10 and 100 sessions in one process.
// Arguments choose parts: 720p 1080p 2160p sessions (default: all).
// Prints the tables and writes bridge_bench.csv and bridge_sessions.csv here.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "norvane.h"
#include "bench/bench_clock.h"
#include "bench/bridge_baselines.h"
#include "bench/bridge_host.h"
#include "tests/support/moving_pattern.h"

namespace {

constexpr int kFrames = 300;  // N
constexpr int kRuns = 8;
constexpr int kLevelSessions = 3;             // per size and output, for the level's own cost
constexpr int kLevelBlock = 25;               // frames at one level, then at the other
constexpr int kPlainInitRuns = 3;             // sessions without warm-up, per row
constexpr size_t kPatternBytes = 192u << 20;  // distinct frames kept in memory, at most
constexpr int kMaxDistinctFrames = 32;
constexpr int kSessionFrames = 10;
constexpr int kSessionCounts[] = {1, 10, 100};
constexpr wchar_t kBehaviourVariable[] = L"NORV_SOFT_ENCODER_BEHAVIOUR";

struct Size {
  const char* name;
  int width, height;
};
constexpr Size kSizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"2160p", 3840, 2160}};

struct Variant {
  bool debug;    // no norv.cfg: the default level; else LOG_LEVEL=ERROR
  bool stamped;  // the encoder stamps its output samples
  const char* Level() const { return debug ? "DEBUG" : "ERROR"; }
  const char* Output() const { return stamped ? "stamped" : "untimed"; }
};
constexpr Variant kVariants[] = {{false, false}, {true, false}, {false, true}, {true, true}};
constexpr int kVariantCount = sizeof kVariants / sizeof kVariants[0];

// The variant at v's level with untimed output.
int UntimedTwin(int v) {
  for (int u = 0; u < kVariantCount; ++u) {
    if (!kVariants[u].stamped && kVariants[u].debug == kVariants[v].debug) return u;
  }
  return v;
}

using SetLogLevelFn = void (*)(int32_t);
constexpr int32_t kThresholdError = 2, kThresholdDebug = 1;

void WriteConfiguration(const char* text) {
  if (text == nullptr) {
    DeleteFileA("norv.cfg");
    return;
  }
  FILE* f = std::fopen("norv.cfg", "wb");
  if (f == nullptr) return;
  std::fputs(text, f);
  std::fclose(f);
}

// The next NORVInit runs with this variant's log level and encoder output.
void Choose(const Variant& v) {
  WriteConfiguration(v.debug ? nullptr : "LOG_LEVEL=ERROR\n");
  SetEnvironmentVariableW(kBehaviourVariable, v.stamped ? L"stamp" : nullptr);
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Fps(double msPerFrame) { return msPerFrame > 0 ? 1000.0 / msPerFrame : 0; }

struct Row {
  std::string size, level, output;
  std::string status = "measured";                   // or why the row has no figures
  double copyMs = -1, freshMs = -1;                  // (c), (d): one frame
  double coreMs = -1;                                // (a): N frames, best round
  double bridgeMs = -1;                              // (b): N frames, best round
  double bridgeMedianMs = -1;                        // (b): N frames, median round
  double debugCostMs = -1;                           // DEBUG rows: per frame, within sessions
  double hostCpuMsPerFrame = -1;                     // over every round
  double latencyMedianMs = -1, latencyWorstMs = -1;  // of the best round
  double bytesPerFrame = -1;
  double initWarmUpMs = -1, initPlainMs = -1, closeMs = -1;  // medians

  bool Measured() const { return status == "measured"; }
  double BridgeMsPerFrame() const { return bridgeMs / kFrames; }
  double OverheadMs() const { return (bridgeMs - coreMs) / kFrames; }
  double OverheadInCopies() const { return OverheadMs() / copyMs; }
};

// Median per-frame cycle at DEBUG minus the one at ERROR, both within each
// session, the median over sessions.
double DebugCostWithinSessions(BridgeHost& host, SetLogLevelFn setLogLevel, const Size& size,
                               const std::vector<Bytes>& frames) {
  if (setLogLevel == nullptr) return -1;
  std::vector<double> costs;
  host.beforeFrame = [setLogLevel](int k) { setLogLevel((k / kLevelBlock) % 2 ? kThresholdDebug : kThresholdError); };
  for (int s = 0; s < kLevelSessions; ++s) {
    SessionFigures f = host.Run(BenchSettings(size.width, size.height, true), frames, kFrames);
    if (!f.ok) continue;
    std::vector<double> atLevel[2];
    // cycleMs[k] ends at frame k + 1: the last cycle of a block ends at the other level.
    for (size_t k = 0; k < f.cycleMs.size(); ++k) {
      if (static_cast<int>(k) % kLevelBlock != kLevelBlock - 1) atLevel[(k / kLevelBlock) % 2].push_back(f.cycleMs[k]);
    }
    costs.push_back(Median(atLevel[1]) - Median(atLevel[0]));
  }
  host.beforeFrame = nullptr;
  return Median(costs);
}

// Rounds for one variant of a size.
struct Collected {
  Row row;
  std::vector<double> initWarm, close, streams;
  double hostCpuMs = 0;
};

// Stamped samples are paced by the graph's clock when the library runs its
// graph with one: a short stream then takes about its duration at 25 fps.
bool StampedOutputIsPaced(BridgeHost& host) {
  constexpr int kProbeFrames = 12;
  Choose(Variant{false, true});
  const std::vector<Bytes> frames = MovingPatternFrames(320, 240, 4);
  SessionFigures f = host.Run(BenchSettings(320, 240, false), frames, kProbeFrames);
  Choose(kVariants[0]);
  const double pacedMs = kProbeFrames * 40.0;
  return !f.ok || f.streamMs > pacedMs / 2;
}

std::vector<Row> MeasureSize(BridgeHost& host, SetLogLevelFn setLogLevel, const Size& size, bool stampedPaced) {
  const size_t frameBytes = static_cast<size_t>(size.width) * size.height * 3 / 2;
  const int distinct = static_cast<int>(std::min<size_t>(kMaxDistinctFrames, kPatternBytes / frameBytes));
  const std::vector<Bytes> frames = MovingPatternFrames(size.width, size.height, distinct);
  const double copyMs = MappedCopyMs(frames, kFrames);
  const double freshMs = FreshViewCopyMs(frames, kFrames);

  std::vector<Collected> variants(kVariantCount);
  for (int v = 0; v < kVariantCount; ++v) {
    Row& r = variants[v].row;
    r.size = size.name;
    r.level = kVariants[v].Level();
    r.output = kVariants[v].Output();
    r.copyMs = copyMs;
    r.freshMs = freshMs;
    if (kVariants[v].stamped && stampedPaced) r.status = "pending: stamped samples are paced by the graph clock";
  }
  double bestCore = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const double core = CoreMs(size.width, size.height, frames, kFrames);
    if (core >= 0) bestCore = std::min(bestCore, core);
    for (int turn = 0; turn < kVariantCount; ++turn) {
      const int v = (run + turn) % kVariantCount;  // no variant always goes first
      Collected& c = variants[v];
      if (!c.row.Measured()) continue;
      Choose(kVariants[v]);
      SessionFigures f = host.Run(BenchSettings(size.width, size.height, true), frames, kFrames);
      if (!f.ok) {
        std::fprintf(stderr, "%s %s %s: round %d delivered %d of %d frames\n", size.name, c.row.level.c_str(),
                     c.row.output.c_str(), run, f.delivered, kFrames);
        continue;
      }
      c.initWarm.push_back(f.initMs);
      c.close.push_back(f.closeMs);
      c.streams.push_back(f.streamMs);
      c.hostCpuMs += f.hostCpuMs;
      if (c.row.bridgeMs < 0 || f.streamMs < c.row.bridgeMs) {
        c.row.bridgeMs = f.streamMs;
        c.row.latencyMedianMs = f.latencyMedianMs;
        c.row.latencyWorstMs = f.latencyWorstMs;
        c.row.bytesPerFrame = static_cast<double>(f.bytes) / kFrames;
      }
    }
  }

  std::vector<Row> rows;
  for (int v = 0; v < kVariantCount; ++v) {
    Collected& c = variants[v];
    Row& r = c.row;
    r.coreMs = bestCore;
    if (r.Measured() && c.streams.empty()) r.status = "failed: no stream arrived whole";
    if (r.Measured()) {
      // The thread clock ticks in 10 ms under Wine: the rounds are summed.
      r.hostCpuMsPerFrame = c.hostCpuMs / (static_cast<double>(c.streams.size()) * kFrames);
      r.bridgeMedianMs = Median(c.streams);
      std::vector<double> initPlain;
      Choose(kVariants[v]);
      for (int run = 0; run < kPlainInitRuns; ++run) {
        SessionFigures f = host.Run(BenchSettings(size.width, size.height, false), frames, 2);
        if (f.ok) initPlain.push_back(f.initMs);
      }
      r.initWarmUpMs = Median(c.initWarm);
      r.initPlainMs = Median(initPlain);
      r.closeMs = Median(c.close);
      if (kVariants[v].debug) r.debugCostMs = DebugCostWithinSessions(host, setLogLevel, size, frames);
    }
    rows.push_back(r);
  }
  Choose(kVariants[0]);
  return rows;
}

void PrintRows(const std::vector<Row>& rows) {
  std::printf("\nper frame, N = %d, best of %d rounds; overhead = (through the library - core alone) / N\n", kFrames,
              kRuns);
  std::printf("%-6s %-6s %-8s %8s %9s %9s %9s %7s %10s %9s %9s %9s %8s %8s %6s\n", "size", "log", "output", "fps",
              "ms/frame", "(median)", "overhead", "x copy", "DEBUG cost", "host CPU", "lat. med", "lat. max", "init+wu",
              "init", "close");
  for (const Row& r : rows) {
    if (!r.Measured()) {
      std::printf("%-6s %-6s %-8s %s\n", r.size.c_str(), r.level.c_str(), r.output.c_str(), r.status.c_str());
      continue;
    }
    char debugCost[16] = "";
    if (r.debugCostMs > -1) std::snprintf(debugCost, sizeof debugCost, "%.3f", r.debugCostMs);
    std::printf("%-6s %-6s %-8s %8.1f %9.3f %9.3f %9.3f %7.2f %10s %9.3f %9.2f %9.2f %8.1f %8.1f %6.1f\n",
                r.size.c_str(), r.level.c_str(), r.output.c_str(), Fps(r.BridgeMsPerFrame()), r.BridgeMsPerFrame(),
                r.bridgeMedianMs / kFrames, r.OverheadMs(), r.OverheadInCopies(), debugCost, r.hostCpuMsPerFrame,
                r.latencyMedianMs, r.latencyWorstMs, r.initWarmUpMs, r.initPlainMs, r.closeMs);
  }
  std::printf(
      "(ms; x copy: the overhead in units of copy (c); DEBUG cost: DEBUG's cycle minus ERROR's within the\n"
      " same sessions; host CPU: the host thread's CPU time per frame; lat.: NORVEncode called -> the frame\n"
      " delivered; init+wu: NORVInit with the parameter-set warm-up, init: without)\n");
  std::printf("\nstamped output against untimed, overhead per frame (best rounds):\n");
  for (size_t k = 0; k + kVariantCount <= rows.size(); k += kVariantCount) {
    std::printf("%-6s", rows[k].size.c_str());
    for (int v = 0; v < kVariantCount; ++v) {
      if (!kVariants[v].stamped) continue;
      const Row& stamped = rows[k + v];
      const Row& untimed = rows[k + UntimedTwin(v)];
      if (stamped.Measured() && untimed.Measured()) {
        std::printf("  %s %+.0f%%", stamped.level.c_str(), (stamped.OverheadMs() / untimed.OverheadMs() - 1) * 100);
      } else {
        std::printf("  %s %s", stamped.level.c_str(), stamped.status.c_str());
      }
    }
    std::printf("\n");
  }
  std::printf("\nthe baselines per frame:\n%-6s %12s %10s %12s %14s\n", "size", "core ms", "core fps", "copy (c) ms",
              "fresh view ms");
  for (size_t k = 0; k < rows.size(); k += kVariantCount) {
    const Row& r = rows[k];
    std::printf("%-6s %12.3f %10.1f %12.3f %14.3f\n", r.size.c_str(), r.coreMs / kFrames, Fps(r.coreMs / kFrames),
                r.copyMs, r.freshMs);
  }
}

void WriteRowsCsv(const std::vector<Row>& rows) {
  FILE* csv = std::fopen("bridge_bench.csv", "w");
  if (csv == nullptr) return;
  std::fprintf(csv,
               "size,log_level,output,status,frames,fps,ms_per_frame,ms_per_frame_median_round,overhead_ms_per_frame,"
               "overhead_x_copy,debug_cost_ms_per_frame,debug_cost_x_copy,host_cpu_ms_per_frame,latency_median_ms,"
               "latency_worst_ms,init_warm_up_ms,init_plain_ms,close_ms,"
               "bytes_per_frame,core_ms_per_frame,copy_ms,fresh_view_ms\n");
  for (const Row& r : rows) {
    std::fprintf(csv, "%s,%s,%s,%s,%d", r.size.c_str(), r.level.c_str(), r.output.c_str(), r.status.c_str(), kFrames);
    if (r.Measured()) {
      std::fprintf(csv, ",%.1f,%.4f,%.4f,%.4f,%.3f,", Fps(r.BridgeMsPerFrame()), r.BridgeMsPerFrame(),
                   r.bridgeMedianMs / kFrames, r.OverheadMs(), r.OverheadInCopies());
      if (r.debugCostMs > -1)
        std::fprintf(csv, "%.4f,%.3f", r.debugCostMs, r.debugCostMs / r.copyMs);
      else
        std::fprintf(csv, ",");
      std::fprintf(csv, ",%.4f,%.3f,%.3f,%.2f,%.2f,%.2f,%.0f", r.hostCpuMsPerFrame, r.latencyMedianMs, r.latencyWorstMs,
                   r.initWarmUpMs, r.initPlainMs, r.closeMs, r.bytesPerFrame);
    } else {
      std::fprintf(csv, ",,,,,,,,,,,,,,");
    }
    std::fprintf(csv, ",%.4f,%.4f,%.4f\n", r.coreMs / kFrames, r.copyMs, r.freshMs);
  }
  std::fclose(csv);
}

// Whole sessions one after another in this process (the first also loads the
// graph's modules): NORVInit with warm-up, kSessionFrames frames, NORVClose.
void MeasureSessions(BridgeHost& host) {
  constexpr int kMost = kSessionCounts[sizeof kSessionCounts / sizeof kSessionCounts[0] - 1];
  const std::vector<Bytes> frames = MovingPatternFrames(1280, 720, 4);
  Choose(kVariants[0]);
  std::vector<double> sessionMs;
  for (int s = 0; s < kMost; ++s) {
    Stopwatch clock;
    SessionFigures f = host.Run(BenchSettings(1280, 720, true), frames, kSessionFrames);
    if (!f.ok) {
      std::fprintf(stderr, "session %d failed\n", s + 1);
      return;
    }
    sessionMs.push_back(clock.Ms());
  }
  FILE* csv = std::fopen("bridge_sessions.csv", "w");
  if (csv != nullptr) std::fprintf(csv, "sessions,total_ms,ms_per_session,last_session_ms\n");
  std::printf("\nsessions in one process (1280x720, %d frames each, warm-up, log level ERROR):\n", kSessionFrames);
  std::printf("%9s %10s %15s %16s\n", "sessions", "total ms", "ms per session", "last session ms");
  for (int count : kSessionCounts) {
    double total = 0;
    for (int s = 0; s < count; ++s) total += sessionMs[s];
    std::printf("%9d %10.1f %15.1f %16.1f\n", count, total, total / count, sessionMs[count - 1]);
    if (csv != nullptr) {
      std::fprintf(csv, "%d,%.1f,%.2f,%.2f\n", count, total, total / count, sessionMs[count - 1]);
    }
  }
  if (csv != nullptr) std::fclose(csv);
}

bool Wanted(int argc, char** argv, const char* part) {
  if (argc < 2) return true;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], part) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  HMODULE library = LoadLibraryW(L"Norvane.dll");
  auto create =
      library != nullptr
          ? reinterpret_cast<NorvCreateEncoderFn>(reinterpret_cast<void*>(GetProcAddress(library, "NORVCreateEncoder")))
          : nullptr;
  EncoderOps ops{};
  if (create == nullptr || create(&ops) != NORV_OK) {
    std::fprintf(stderr, "Norvane.dll not loaded\n");
    return 1;
  }
  BridgeHost host(ops);
  HMODULE pellmark = GetModuleHandleW(L"Pellmark.dll");
  auto setLogLevel =
      pellmark != nullptr
          ? reinterpret_cast<SetLogLevelFn>(reinterpret_cast<void*>(GetProcAddress(pellmark, "SetLogLevel")))
          : nullptr;
  DeleteFileA("norv.log");
  Choose(kVariants[0]);

  if (Wanted(argc, argv, "sessions")) MeasureSessions(host);
  const bool stampedPaced = StampedOutputIsPaced(host);
  std::vector<Row> rows;
  for (const Size& size : kSizes) {
    if (!Wanted(argc, argv, size.name)) continue;
    std::vector<Row> some = MeasureSize(host, setLogLevel, size, stampedPaced);
    rows.insert(rows.end(), some.begin(), some.end());
  }
  if (!rows.empty()) {
    PrintRows(rows);
    WriteRowsCsv(rows);
  }
  std::printf("figures also in bridge_bench.csv and bridge_sessions.csv\n");
  FreeLibrary(library);
  return 0;
}

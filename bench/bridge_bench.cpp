// What the library costs between a host and its encoder, at 1920x1080 and
// 1280x720: (a) the software encoder's core alone, in process; (b) the same
// frames through Norvane.dll as a host drives it (LoadLibrary, NORVEncode,
// NORVGetEncodedFrame after every frame, the end of the stream, NORVClose);
// (c) one memcpy of a frame into a view that stays mapped, the unit of cost;
// (d) one map + memcpy + unmap of a fresh view. The bridge overhead per frame
// is ((b) - (a)) / N. Prints a table and writes bridge_bench.csv here.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/norvane.h"
#include "encoder/h264/lossless_h264_encoder.h"
#include "tests/support/encoder_params.h"
#include "tests/support/moving_pattern.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kFrames = 300;        // N
constexpr int kDistinctFrames = 32;  // the pattern's frames, cycled
constexpr int kRuns = 5;             // (a) and (b) take turns; each is its best run: the machine is shared
constexpr int kInitRuns = 3;         // opening and closing figures are the median
constexpr int kCopyBatches = 5;
constexpr int32_t kGopDefault = 0;   // the encoder's default IDR period
constexpr int kDefaultIdrPeriod = LosslessH264Encoder::kDefaultIdrPeriod;
constexpr int64_t kFrameDuration = 400000;  // 25 fps in 100-ns units

class Stopwatch {
 public:
  Stopwatch() {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
  }
  double Ms() const { return MsAt(Now()); }
  double MsAt(int64_t ticks) const {
    return static_cast<double>(ticks - start_.QuadPart) * 1000.0 / frequency_.QuadPart;
  }
  static int64_t Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
  }

 private:
  LARGE_INTEGER frequency_, start_;
};

double TicksToMs(int64_t ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1000.0 / frequency.QuadPart;
}

class CountingSink : public NalSink {
 public:
  bool OnNal(const uint8_t* data, size_t size, int) override {
    bytes += size;
    check ^= data[size - 1];
    return true;
  }
  uint64_t bytes = 0;
  uint8_t check = 0;
};

// (a): ms for N frames; a fresh coder starts with an IDR, as a session does.
double CoreMs(int width, int height, const std::vector<Bytes>& frames) {
  LosslessH264Encoder coder;
  H264StreamConfig config;
  config.width = width;
  config.height = height;
  config.frameDuration100ns = kFrameDuration;
  config.idrPeriod = kDefaultIdrPeriod;
  if (!coder.Configure(config)) return -1;
  CountingSink sink;
  Stopwatch clock;
  for (int k = 0; k < kFrames; ++k) {
    if (!coder.EncodeFrame(frames[k % frames.size()].data(), frames[0].size(), sink)) return -1;
  }
  return clock.Ms();
}

// (c) and (d): ms per frame, best of kCopyBatches batches of N.
double MappedCopyMs(const std::vector<Bytes>& frames) {
  const DWORD size = static_cast<DWORD>(frames[0].size());
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
  if (section == nullptr) return -1;
  void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0);
  double best = 1e30;
  if (view != nullptr) {
    std::memcpy(view, frames[0].data(), size);  // the pages come in once
    for (int b = 0; b < kCopyBatches; ++b) {
      Stopwatch clock;
      for (int k = 0; k < kFrames; ++k) std::memcpy(view, frames[k % frames.size()].data(), size);
      best = std::min(best, clock.Ms() / kFrames);
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(section);
  return view != nullptr ? best : -1;
}

double FreshViewCopyMs(const std::vector<Bytes>& frames) {
  const DWORD size = static_cast<DWORD>(frames[0].size());
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
  if (section == nullptr) return -1;
  double best = 1e30;
  for (int b = 0; b < kCopyBatches && best >= 0; ++b) {
    Stopwatch clock;
    for (int k = 0; k < kFrames; ++k) {
      void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0);
      if (view == nullptr) {
        best = -1;
        break;
      }
      std::memcpy(view, frames[k % frames.size()].data(), size);
      UnmapViewOfFile(view);
    }
    if (best >= 0) best = std::min(best, clock.Ms() / kFrames);
  }
  CloseHandle(section);
  return best;
}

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

struct SessionFigures {
  bool ok = false;
  double initMs = 0;
  double streamMs = 0;  // first NORVEncode to the last frame delivered
  double closeMs = 0;
  double latencyMedianMs = 0;
  double latencyWorstMs = 0;
  int latencyWorstFrame = -1;
  double inEncodeMs = 0;   // of streamMs, spent inside NORVEncode
  double inCollectMs = 0;  // and inside NORVGetEncodedFrame
  int delivered = 0;
  uint64_t bytes = 0;
};

// Drives one session at a time as a host does: open, encode every frame and
// collect after each one, end the stream and collect the rest, close.
class Host {
 public:
  explicit Host(const EncoderOps& ops) : ops_(ops) {}

  SessionFigures Run(const EncoderParams& params, const std::vector<Bytes>& frames, int count) {
    SessionFigures f;
    encodedAt_.assign(count, 0);
    deliveredAt_.assign(count, 0);
    delivered_ = 0;
    bytes_ = 0;
    void* token = nullptr;
    {
      Stopwatch clock;
      if (ops_.init(&token, &params) != NORV_OK) return f;
      f.initMs = clock.Ms();
    }
    if (params.Flags & NORV_FLAG_GLOBAL_HEADER) FetchParameterSets();
    Stopwatch clock;
    int64_t lastDelivery = 0;
    bool ok = true;
    int64_t inEncode = 0, inCollect = 0;
    for (int k = 0; k < count && ok; ++k) {
      encodedAt_[k] = Stopwatch::Now();
      ok = ops_.encode(nullptr, nullptr, frames[k % frames.size()].data(),
                       static_cast<uint32_t>(frames[0].size())) == NORV_OK;
      int64_t encoded = Stopwatch::Now();
      inEncode += encoded - encodedAt_[k];
      while (ok && CollectOne(&lastDelivery)) {
      }
      inCollect += Stopwatch::Now() - encoded;
    }
    ops_.encode(nullptr, nullptr, nullptr, 0);
    while (CollectOne(&lastDelivery)) {
    }
    f.streamMs = clock.MsAt(lastDelivery);
    f.inEncodeMs = TicksToMs(inEncode);
    f.inCollectMs = TicksToMs(inCollect);
    {
      Stopwatch closing;
      ok = ops_.close() == NORV_OK && ok;
      f.closeMs = closing.Ms();
    }
    f.delivered = delivered_;
    f.bytes = bytes_;
    f.ok = ok && delivered_ == count;
    if (delivered_ > 0) Latencies(&f);
    return f;
  }

 private:
  bool CollectOne(int64_t* at) {
    uint32_t length = static_cast<uint32_t>(buffer_.size());
    int32_t hasHeader = 0;
    int32_t result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
    if (result == 2) {
      buffer_.resize(length);
      result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
    }
    if (result != 0 || length == 0) return false;
    *at = Stopwatch::Now();
    if (delivered_ < static_cast<int>(deliveredAt_.size())) deliveredAt_[delivered_] = *at;
    ++delivered_;
    bytes_ += length;
    return true;
  }

  void FetchParameterSets() {
    uint8_t sets[256];
    uint32_t length = sizeof sets;
    ops_.getSpsPps(nullptr, sets, &length);
  }

  void Latencies(SessionFigures* f) const {
    std::vector<double> ms;
    for (int k = 0; k < delivered_ && k < static_cast<int>(encodedAt_.size()); ++k) {
      ms.push_back(TicksToMs(deliveredAt_[k] - encodedAt_[k]));
    }
    f->latencyWorstFrame = static_cast<int>(std::max_element(ms.begin(), ms.end()) - ms.begin());
    std::sort(ms.begin(), ms.end());
    f->latencyMedianMs = ms[ms.size() / 2];
    f->latencyWorstMs = ms.back();
  }

  EncoderOps ops_;
  Bytes buffer_ = Bytes(64 * 1024);
  std::vector<int64_t> encodedAt_, deliveredAt_;
  int delivered_ = 0;
  uint64_t bytes_ = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

struct Row {
  std::string size;
  std::string logLevel;
  double coreMs = -1;      // (a), N frames
  double bridgeMs = -1;    // (b), N frames
  double copyMs = -1;      // (c), one frame
  double freshMs = -1;     // (d), one frame
  double latencyMedianMs = -1, latencyWorstMs = -1;
  int latencyWorstFrame = -1;
  double inEncodeMs = -1, inCollectMs = -1;  // of bridgeMs
  double bytesPerFrame = -1;
  double initWarmUpMs = -1, initPlainMs = -1, closeMs = -1;

  double OverheadMs() const { return (bridgeMs - coreMs) / kFrames; }
};

double Fps(double msPerFrame) { return msPerFrame > 0 ? 1000.0 / msPerFrame : 0; }

void PrintRow(const Row& r) {
  std::printf("%s, log level %s, N = %d\n", r.size.c_str(), r.logLevel.c_str(), kFrames);
  std::printf("  (a) encoder core alone          %8.3f ms/frame %8.1f fps  %5.2fx copy\n", r.coreMs / kFrames,
              Fps(r.coreMs / kFrames), r.coreMs / kFrames / r.copyMs);
  std::printf("  (b) through the library         %8.3f ms/frame %8.1f fps  %5.2fx copy\n", r.bridgeMs / kFrames,
              Fps(r.bridgeMs / kFrames), r.bridgeMs / kFrames / r.copyMs);
  std::printf("  (c) memcpy into a mapped view   %8.3f ms/frame %8.1f fps\n", r.copyMs, Fps(r.copyMs));
  std::printf("  (d) map + memcpy + unmap        %8.3f ms/frame %8.1f fps\n", r.freshMs, Fps(r.freshMs));
  std::printf("  bridge overhead ((b)-(a))/N     %8.3f ms/frame = %5.2fx (c)\n", r.OverheadMs(),
              r.OverheadMs() / r.copyMs);
  std::printf("  host thread in NORVEncode       %8.3f ms/frame, in NORVGetEncodedFrame %.3f ms/frame\n",
              r.inEncodeMs / kFrames, r.inCollectMs / kFrames);
  std::printf("  latency NORVEncode -> delivery  median %.3f ms, worst %.3f ms (frame %d); %.0f bytes/frame out\n",
              r.latencyMedianMs, r.latencyWorstMs, r.latencyWorstFrame, r.bytesPerFrame);
  std::printf("  NORVInit with warm-up %.1f ms", r.initWarmUpMs);
  if (r.initPlainMs >= 0) std::printf(", without %.1f ms", r.initPlainMs);
  std::printf("; NORVClose %.1f ms\n", r.closeMs);
}

void WriteCsv(const std::vector<Row>& rows, double firstInitMs) {
  FILE* csv = std::fopen("bridge_bench.csv", "w");
  if (csv == nullptr) return;
  std::fprintf(csv,
               "size,log_level,frames,core_ms_per_frame,core_fps,bridge_ms_per_frame,bridge_fps,copy_ms,copy_fps,"
               "fresh_view_ms,fresh_view_fps,overhead_ms_per_frame,overhead_x_copy,core_x_copy,"
               "latency_median_ms,latency_worst_ms,in_encode_ms_per_frame,in_collect_ms_per_frame,bytes_per_frame,"
               "init_warm_up_ms,init_plain_ms,close_ms,first_init_ms\n");
  for (const Row& r : rows) {
    std::fprintf(csv,
                 "%s,%s,%d,%.4f,%.1f,%.4f,%.1f,%.4f,%.1f,%.4f,%.1f,%.4f,%.3f,%.3f,%.3f,%.3f,%.4f,%.4f,%.0f,"
                 "%.2f,%.2f,%.2f,%.2f\n",
                 r.size.c_str(), r.logLevel.c_str(), kFrames, r.coreMs / kFrames, Fps(r.coreMs / kFrames),
                 r.bridgeMs / kFrames, Fps(r.bridgeMs / kFrames), r.copyMs, Fps(r.copyMs), r.freshMs,
                 Fps(r.freshMs), r.OverheadMs(), r.OverheadMs() / r.copyMs, r.coreMs / kFrames / r.copyMs,
                 r.latencyMedianMs, r.latencyWorstMs, r.inEncodeMs / kFrames, r.inCollectMs / kFrames,
                 r.bytesPerFrame, r.initWarmUpMs, r.initPlainMs, r.closeMs, firstInitMs);
  }
  std::fclose(csv);
}

}  // namespace

int main() {
  HMODULE library = LoadLibraryW(L"Norvane.dll");
  auto create = library != nullptr
                    ? reinterpret_cast<NorvCreateEncoderFn>(
                          reinterpret_cast<void*>(GetProcAddress(library, "NORVCreateEncoder")))
                    : nullptr;
  EncoderOps ops{};
  if (create == nullptr || create(&ops) != 0) {
    std::fprintf(stderr, "Norvane.dll not loaded\n");
    return 1;
  }
  Host host(ops);
  DeleteFileA("norv.log");
  WriteConfiguration("LOG_LEVEL=ERROR\n");

  // The first opening of the process also loads the graph's modules.
  double firstInitMs = -1;
  {
    const std::vector<Bytes> few = MovingPatternFrames(320, 240, 4);
    SessionFigures first = host.Run(TestEncoderParams(320, 240, true, kGopDefault), few, 4);
    if (first.ok) firstInitMs = first.initMs;
  }

  const struct {
    int width, height;
    const char* name;
  } sizes[] = {{1920, 1080, "1920x1080"}, {1280, 720, "1280x720"}};
  std::vector<Row> rows;
  for (const auto& size : sizes) {
    const std::vector<Bytes> frames = MovingPatternFrames(size.width, size.height, kDistinctFrames);
    Row row;
    row.size = size.name;
    row.logLevel = "ERROR";
    row.copyMs = MappedCopyMs(frames);
    row.freshMs = FreshViewCopyMs(frames);

    std::vector<double> initWarm, initPlain, close;
    double best = 1e30, bestCore = 1e30;
    for (int run = 0; run < kRuns; ++run) {
      const double core = CoreMs(size.width, size.height, frames);
      if (core >= 0) bestCore = std::min(bestCore, core);
      SessionFigures f = host.Run(TestEncoderParams(size.width, size.height, true, kGopDefault), frames, kFrames);
      if (!f.ok) {
        std::fprintf(stderr, "%s: session %d delivered %d of %d frames\n", size.name, run, f.delivered, kFrames);
        continue;
      }
      initWarm.push_back(f.initMs);
      close.push_back(f.closeMs);
      if (f.streamMs < best) {
        best = f.streamMs;
        row.bridgeMs = f.streamMs;
        row.latencyMedianMs = f.latencyMedianMs;
        row.latencyWorstMs = f.latencyWorstMs;
        row.latencyWorstFrame = f.latencyWorstFrame;
        row.inEncodeMs = f.inEncodeMs;
        row.inCollectMs = f.inCollectMs;
        row.bytesPerFrame = static_cast<double>(f.bytes) / kFrames;
      }
    }
    row.coreMs = bestCore;
    for (int run = 0; run < kInitRuns; ++run) {
      SessionFigures f = host.Run(TestEncoderParams(size.width, size.height, false, kGopDefault), frames, 2);
      if (f.ok) initPlain.push_back(f.initMs);
    }
    row.initWarmUpMs = Median(initWarm);
    row.initPlainMs = Median(initPlain);
    row.closeMs = Median(close);
    rows.push_back(row);
  }

  // Once at the default level: every operation logs its lines.
  {
    WriteConfiguration(nullptr);
    const std::vector<Bytes> frames = MovingPatternFrames(1920, 1080, kDistinctFrames);
    Row row;
    row.size = "1920x1080";
    row.logLevel = "DEBUG";
    row.coreMs = rows[0].coreMs;
    row.copyMs = rows[0].copyMs;
    row.freshMs = rows[0].freshMs;
    SessionFigures f = host.Run(TestEncoderParams(1920, 1080, true, kGopDefault), frames, kFrames);
    if (f.ok) {
      row.bridgeMs = f.streamMs;
      row.latencyMedianMs = f.latencyMedianMs;
      row.latencyWorstMs = f.latencyWorstMs;
      row.latencyWorstFrame = f.latencyWorstFrame;
      row.inEncodeMs = f.inEncodeMs;
      row.inCollectMs = f.inCollectMs;
      row.bytesPerFrame = static_cast<double>(f.bytes) / kFrames;
      row.initWarmUpMs = f.initMs;
      row.closeMs = f.closeMs;
    }
    rows.push_back(row);
    WriteConfiguration("LOG_LEVEL=ERROR\n");
  }

  std::printf("bridge_bench: moving pattern, IDR every %d frames; first NORVInit of the process %.1f ms\n",
              kDefaultIdrPeriod, firstInitMs);
  for (const Row& r : rows) PrintRow(r);
  WriteCsv(rows, firstInitMs);
  std::printf("figures also in bridge_bench.csv\n");
  FreeLibrary(library);
  return 0;
}

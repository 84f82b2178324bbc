// Long runs through the library loaded as a host loads it: a hundred thousand
// small frames through one session, and a thousand sessions in one process.
// Every frame must come out and decode to exactly its input, and the process
// must hold no more handles, threads or private memory at the end than after
// the first fifth. NORV_SOAK_FRAMES and NORV_SOAK_CYCLES change the lengths.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "tests/reliability/process_figures.h"
#include "tests/reliability/reliability_support.h"
#include "tests/session/host_session.h"
#include "tests/support/log_file.h"

namespace {

// The moving pattern at 64x48 repeats after 320 frames.
constexpr int kWidth = 64, kHeight = 48, kPeriod = 320;

// Heap bytes Wine keeps for every session: 194 to 216 (averaged over 1000 and
// 100 sessions), found by walking the heaps before and after a hundred
// sessions; with the slack for the platform's tables that grow in steps, a
// leak of ours of some 50 bytes a session shows over a thousand sessions.
constexpr int kPlatformHeapPerSession = 224;
constexpr int kPlatformHeapSlack = 16 * 1024;

int Length(const char* variable, int fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

struct PatternHashes {
  Clip clip = MovingPattern(kWidth, kHeight, kPeriod);
  std::vector<std::string> md5;
  PatternHashes() {
    for (const Bytes& f : clip.frames) md5.push_back(Md5Hex(f));
  }
  const Bytes& Frame(uint64_t n) const { return clip.frames[n % kPeriod]; }
};

// Readings taken along a run. Private bytes swing by megabytes as the heap
// grows and gives back whole regions, so memory is judged by its floor: the
// least reading in the second and in the last fifth of the run. Over a
// thousand sessions the floor settles by a megabyte or two as the heap
// fragments; a leak of a few kilobytes per session, or of anything per frame,
// lifts it further.
struct FigureSamples {
  struct Sample {
    int at;
    ProcessFigures figures;
  };
  std::vector<Sample> samples;
  int length;

  explicit FigureSamples(int runLength) : length(runLength) {}
  void Take(int at) { samples.push_back(Sample{at, ReadProcessFigures()}); }
  int64_t FloorBetween(int from, int to) const {
    int64_t floor = INT64_MAX;
    for (const Sample& s : samples) {
      if (s.at >= from && s.at < to && s.figures.privateBytes < floor) floor = s.figures.privateBytes;
    }
    return floor;
  }
  const ProcessFigures& First() const {
    for (const Sample& s : samples) {
      if (s.at >= length / 5) return s.figures;
    }
    return samples.front().figures;
  }
  const ProcessFigures& Last() const { return samples.back().figures; }

  // Handles and threads as at the start of the second fifth, but what the
  // platform keeps; the heap's busy bytes within heapAllowance of theirs; the
  // memory floor within 8 MB (commit moves with the load on the machine).
  void ExpectFlat(const char* unit, int platformHandles, int64_t heapAllowance) const {
    const int64_t early = FloorBetween(length / 5, 2 * length / 5), late = FloorBetween(4 * length / 5, length + 1);
    const int measured = length - length / 5;
    std::cout << "[soak] at " << length / 5 << " " << unit << ": " << First() << "\n"
              << "[soak] at " << length << " " << unit << ": " << Last() << "\n"
              << "[soak] heap bytes in use grew by " << Last().heapBytes - First().heapBytes << " over " << measured
              << " " << unit << "\n"
              << "[soak] private bytes floor " << early << " early, " << late << " late" << std::endl;
    EXPECT_LE(Last().handles, First().handles + platformHandles);
    EXPECT_LE(Last().threads, First().threads);
    EXPECT_LE(Last().heapBytes, First().heapBytes + heapAllowance);
    EXPECT_LE(late, early + 8 * 1024 * 1024);
  }
};

// Every decoded picture equals the input frame of its position, frames of the
// pattern counted from 0.
void ExpectHashesMatch(const std::vector<std::string>& decoded, const PatternHashes& pattern, uint64_t frames) {
  size_t mismatches = 0;
  for (size_t i = 0; i < decoded.size() && i < frames; ++i) {
    if (decoded[i] != pattern.md5[i % kPeriod] && ++mismatches <= 5)
      ADD_FAILURE() << "decoded frame " << i << " differs";
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(decoded.size(), frames);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(Soak, AHundredThousandFramesThroughOneSession) {
  const int frames = Length("NORV_SOAK_FRAMES", 100000);
  // A production log level: the run logs errors only, and there must be none.
  WriteTextFile("norv.cfg", "LOG_LEVEL=ERROR\n");
  TruncateLogFile();
  const PatternHashes pattern;
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  EncoderOps ops{};
  ASSERT_EQ(lib.createEncoder(&ops), NORV_OK);

  auto start = std::chrono::steady_clock::now();
  StreamingHost host(ops, "soak.h264");
  ASSERT_EQ(host.Open(TestEncoderParams(kWidth, kHeight, true)), NORV_OK);
  EXPECT_GT(host.WriteParameterSets(), 0u);
  FigureSamples figures(frames);
  const int every = frames / 50 > 0 ? frames / 50 : 1;
  for (int n = 0; n < frames; ++n) {
    if (n % every == 0) figures.Take(n);
    ASSERT_EQ(host.Encode(pattern.Frame(n)), NORV_OK) << "frame " << n;
  }
  host.Finish();
  figures.Take(frames);
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  const double encodeSeconds = SecondsSince(start);

  std::cout << "[soak] " << frames << " frames of " << kWidth << "x" << kHeight << " in " << encodeSeconds << " s, "
            << host.bytes() << " bytes of H.264" << std::endl;
  EXPECT_EQ(host.delivered(), static_cast<uint64_t>(frames));
  // Nothing per frame: what the heap holds mid-stream varies only by the
  // frames queued at the moment of a reading.
  figures.ExpectFlat("frames", 0, 64 * 1024);
  for (const LogEntry& e : ReadLogFile()) ADD_FAILURE() << e.level << " " << e.text;

  start = std::chrono::steady_clock::now();
  std::string errors;
  std::vector<std::string> decoded = DecodedFrameHashes("soak.h264", &errors);
  EXPECT_TRUE(errors.empty()) << errors;
  ExpectHashesMatch(decoded, pattern, frames);
  std::cout << "[soak] decoded and compared in " << SecondsSince(start) << " s" << std::endl;
  DeleteFileA("soak.h264");
  DeleteFileA("soak.h264.framemd5");
}

TEST(Soak, AThousandSessionsInOneProcess) {
  const int cycles = Length("NORV_SOAK_CYCLES", 1000);
  constexpr int kFramesPerSession = 3;
  WriteTextFile("norv.cfg", "LOG_LEVEL=ERROR\n");
  TruncateLogFile();
  const PatternHashes pattern;
  // Wine's filter graph keeps a handle per graph; one graph per session.
  const int platformPerSession = PlatformHandlesPerGraph();
  std::cout << "[soak] the platform keeps " << platformPerSession << " handles per filter graph" << std::endl;
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  EncoderOps ops{};
  ASSERT_EQ(lib.createEncoder(&ops), NORV_OK);

  // Every session's stream begins with its parameter sets and an IDR, so the
  // thousand streams one after another decode as one.
  auto start = std::chrono::steady_clock::now();
  StreamingHost host(ops, "cycles.h264");
  FigureSamples figures(cycles);
  const int every = cycles / 50 > 0 ? cycles / 50 : 1;
  uint64_t frame = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    if (cycle % every == 0) figures.Take(cycle);
    const bool global = cycle % 2 == 1;
    ASSERT_EQ(host.Open(TestEncoderParams(kWidth, kHeight, global)), NORV_OK) << "session " << cycle;
    if (global) {
      EXPECT_GT(host.WriteParameterSets(), 0u);
    }
    for (int i = 0; i < kFramesPerSession; ++i, ++frame) {
      ASSERT_EQ(host.Encode(pattern.Frame(frame)), NORV_OK) << "session " << cycle;
    }
    host.Finish();
    ASSERT_EQ(host.Close(), NORV_OK) << "session " << cycle;
  }
  Sleep(100);
  figures.Take(cycles);
  host.EndFile();
  const double seconds = SecondsSince(start);

  std::cout << "[soak] " << cycles << " sessions of " << kFramesPerSession << " frames in " << seconds << " s"
            << std::endl;
  EXPECT_EQ(host.delivered(), frame);
  // Every session makes one filter graph, and Wine keeps heap blocks of each
  // session: the page title its property frame never frees (16 bytes) and
  // two blocks of quartz (32 and 144 bytes, one of them the bare graph's).
  const int measured = cycles - cycles / 5;
  figures.ExpectFlat("sessions", platformPerSession * measured,
                     int64_t{kPlatformHeapPerSession} * measured + kPlatformHeapSlack);
  for (const LogEntry& e : ReadLogFile()) ADD_FAILURE() << e.level << " " << e.text;

  std::string errors;
  ExpectHashesMatch(DecodedFrameHashes("cycles.h264", &errors), pattern, frame);
  EXPECT_TRUE(errors.empty()) << errors;
}

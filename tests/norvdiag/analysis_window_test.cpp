// What the analysis keeps of large samples: so little that 4096x2304 fits,
// and enough that every fact of the stream is the one of the samples as
// delivered.
#include "tools/norvdiag/core/analysis_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/norvdiag/sample_lists.h"
#include "tools/norvdiag/core/report.h"
#include "tools/norvdiag/core/stream_analysis.h"

namespace {

using norvdiag::AnalysisWindow;
using norvdiag::RecordedSample;
using norvdiag_test::Packaging;
using Bytes = std::vector<uint8_t>;

Bytes Repeated(uint8_t value, size_t count) { return Bytes(count, value); }

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<RecordedSample> Windowed(const std::vector<RecordedSample>& samples, size_t unitBytes) {
  AnalysisWindow window(unitBytes);
  std::vector<RecordedSample> kept = samples;
  for (RecordedSample& s : kept) s.bytes = window.Keep(s.bytes.data(), s.bytes.size());
  return kept;
}

// The same bytes cut into samples of `size` bytes, each with the fields of
// the sample its first byte came from: start codes and units then straddle
// samples wherever they fall.
std::vector<RecordedSample> Rechopped(const std::vector<RecordedSample>& samples, size_t size) {
  std::vector<RecordedSample> pieces;
  for (const RecordedSample& s : samples) {
    for (size_t at = 0; at < s.bytes.size(); ++at) {
      if (pieces.empty() || pieces.back().bytes.size() == size) {
        pieces.push_back(s);
        pieces.back().bytes.clear();
      }
      pieces.back().bytes.push_back(s.bytes[at]);
    }
  }
  return pieces;
}

// Every fact the report gives of the stream, and what is judged of it.
std::string ReportedFacts(const std::vector<RecordedSample>& samples) {
  norvdiag::Diagnosis d;
  d.stream.ran = d.stream.connected = d.stream.completed = true;
  d.stream.picturesAsked = d.stream.picturesTaken = 30;
  d.stream.gopAsked = 12;
  d.stream.facts = norvdiag::AnalyseStream(samples);
  return norvdiag::JsonReport(d);
}

size_t TotalBytes(const std::vector<RecordedSample>& samples) {
  size_t total = 0;
  for (const RecordedSample& s : samples) total += s.bytes.size();
  return total;
}

struct WindowCase {
  std::string name;
  Packaging packaging;
  size_t chop;  // 0: the samples as packaged
  void (*change)(std::vector<RecordedSample>&);
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class WindowedStream : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowedStream, GivesTheFactsOfTheWholeSamples) {
  const WindowCase& c = GetParam();
  // 64x48 lossless pictures: IDR slices of about 4.6 kB, beyond both windows.
  static const auto units = norvdiag_test::CodedPictures(30, 12);
  std::vector<RecordedSample> samples = norvdiag_test::Package(units, c.packaging);
  if (c.change) c.change(samples);
  if (c.chop > 0) samples = Rechopped(samples, c.chop);
  const std::string whole = ReportedFacts(samples);
  for (size_t unitBytes : {size_t{64}, norvdiag::kUnitWindowBytes}) {
    SCOPED_TRACE(unitBytes);
    const std::vector<RecordedSample> kept = Windowed(samples, unitBytes);
    EXPECT_EQ(ReportedFacts(kept), whole);
    // Of samples cut finer than the default window it may keep everything.
    if (unitBytes < 100) EXPECT_LT(TotalBytes(kept), TotalBytes(samples) / 2) << "the window kept most of the stream";
  }
}

Packaging With(void (*change)(Packaging&)) {
  Packaging p;
  change(p);
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Packagings, WindowedStream,
    ::testing::Values(
        WindowCase{"nal", {}, 0, nullptr},
        WindowCase{"au_aud_sei", With([](Packaging& p) { p.oneSamplePerAccessUnit = p.delimiters = p.sei = true; }), 0,
                   nullptr},
        WindowCase{"startcode3_latency3", With([](Packaging& p) {
                     p.threeByteStartCodes = p.stamps = true;
                     p.latency = 3;
                   }),
                   0, nullptr},
        WindowCase{"sets_once", With([](Packaging& p) { p.parameterSetsOnlyFirst = true; }), 0, nullptr},
        // Samples cut anywhere, as an encoder that fills fixed buffers cuts them.
        WindowCase{"chopped_997", {}, 997, nullptr},
        WindowCase{"au_chopped_1500", With([](Packaging& p) { p.oneSamplePerAccessUnit = true; }), 1500, nullptr},
        WindowCase{"startcode3_chopped_5000", With([](Packaging& p) { p.threeByteStartCodes = true; }), 5000, nullptr},
        // Zero bytes before a sample's start code, and long runs of them
        // between a picture's units.
        WindowCase{"leading_zeros",
                   {},
                   0,
                   [](std::vector<RecordedSample>& samples) {
                     for (RecordedSample& s : samples) s.bytes.insert(s.bytes.begin(), 12, 0);
                   }},
        WindowCase{"zero_runs",
                   {},
                   0,
                   [](std::vector<RecordedSample>& samples) {
                     for (RecordedSample& s : samples) s.bytes.insert(s.bytes.end(), 3000, 0);
                   }}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// The bytes kept of each sample in turn, with a window of 8 bytes.
struct KeptCase {
  const char* name;
  std::vector<Bytes> samples;
  std::vector<Bytes> kept;
};

TEST(AnalysisWindow, KeepsEachUnitsFirstBytesEveryStartCodeAndTheParameterSets) {
  const Bytes code = {0, 0, 1};
  const Bytes slice = Joined({{0x65}, Repeated(0x88, 39)});
  const Bytes sps = Joined({{0x67}, Repeated(0x42, 39)});
  const KeptCase cases[] = {
      {"a slice's first 8 bytes", {Joined({code, slice})}, {Joined({code, Repeated(0x65, 1), Repeated(0x88, 7)})}},
      {"a cut after a byte that is not zero",
       {Joined({code, {0x65, 1, 2, 3, 4, 5, 6, 0, 0, 3, 9, 9}})},
       {Joined({code, {0x65, 1, 2, 3, 4, 5, 6, 0, 0, 3}})}},
      {"the zeros before a start code, up to 16",
       {Joined({code, slice, Repeated(0, 30), {0, 1, 0x41, 7}})},
       {Joined({code, Repeated(0x65, 1), Repeated(0x88, 7), Repeated(0, 16), code, {0x41, 7}})}},
      {"a parameter set whole, and its continuation", {Joined({code, sps}), sps}, {Joined({code, sps}), sps}},
      {"a slice's continuation cut like its beginning",
       {Joined({code, slice}), Repeated(0x77, 20)},
       {Joined({code, Repeated(0x65, 1), Repeated(0x88, 7)}), Repeated(0x77, 8)}},
      {"a start code split 00 00 | 01 before a parameter set",
       {Joined({code, slice, {0, 0}}), Joined({{1}, sps})},
       {Joined({code, Repeated(0x65, 1), Repeated(0x88, 7), {0, 0}}), Joined({{1}, sps})}},
      {"a start code split 00 | 00 01 before a parameter set",
       {Joined({code, slice, {0}}), Joined({{0, 1}, sps})},
       {Joined({code, Repeated(0x65, 1), Repeated(0x88, 7), {0}}), Joined({{0, 1}, sps})}},
      {"a start code that ends a sample, its parameter set in the next",
       {Joined({code, slice, code}), sps},
       {Joined({code, Repeated(0x65, 1), Repeated(0x88, 7), code}), sps}},
      {"a split start code before a slice",
       {Joined({slice, {0, 0}}), Joined({{1}, slice})},
       {Joined({Repeated(0x65, 1), Repeated(0x88, 7), {0, 0}}), Joined({{1, 0x65}, Repeated(0x88, 6)})}},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisWindow window(8);
    ASSERT_EQ(c.samples.size(), c.kept.size());
    for (size_t i = 0; i < c.samples.size(); ++i)
      EXPECT_EQ(window.Keep(c.samples[i].data(), c.samples[i].size()), c.kept[i]) << "sample " << i;
  }
}

// A 4096x2304 lossless picture is a 14 MB slice: the analysis keeps a
// kilobyte of it.
TEST(AnalysisWindow, KeepsAKilobyteOfAFrameSizedSlice) {
  Bytes picture = Joined({{0, 0, 0, 1, 0x65, 0x88}, Repeated(0x5A, 14155776)});
  AnalysisWindow window;
  for (int i = 0; i < 3; ++i) {
    const Bytes kept = window.Keep(picture.data(), picture.size());
    EXPECT_LE(kept.size(), 4 + norvdiag::kUnitWindowBytes);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), picture.begin()));
  }
}

}  // namespace

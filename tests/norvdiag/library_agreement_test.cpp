// The diagnosis judges a stream sound exactly when the library's own splitter
// makes whole access units of it: one frame per picture, every unit of an
// access unit in its frame, the parameter-set header on every IDR frame. The
// same recorded samples go through both, sound packagings and broken ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/splitter_state.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"
#include "tests/norvdiag/sample_lists.h"
#include "tests/stream/recorded_log.h"
#include "tools/norvdiag/nal_units.h"
#include "tools/norvdiag/problems.h"

namespace {

using norvdiag::RecordedSample;
using Samples = std::vector<RecordedSample>;
using norvdiag_test::Packaging;

constexpr int kPictures = 30;
constexpr int kIdrPeriod = 12;

int FirstType(const RecordedSample& s) {
  auto units = norvdiag::SplitNalUnits(s.bytes.data(), s.bytes.size());
  return units.empty() ? -1 : units[0].type;
}

// One frame holds one picture, and nothing that opens another access unit
// or belongs before a picture comes behind its first slice.
bool OneAccessUnit(const EncodedFrame& frame) {
  int pictureStarts = 0;
  bool behindSlice = false;
  for (const norvdiag::NalUnit& nal : norvdiag::SplitNalUnits(frame.data, frame.length)) {
    const norvdiag::UnitRole role = norvdiag::RoleOf(nal);
    if (role == norvdiag::UnitRole::PictureStart) ++pictureStarts;
    if (behindSlice && role != norvdiag::UnitRole::Continuation) return false;
    behindSlice = behindSlice || (nal.type >= 1 && nal.type <= 5);
  }
  return pictureStarts == 1;
}

bool HasIdr(const EncodedFrame& frame) {
  for (const norvdiag::NalUnit& nal : norvdiag::SplitNalUnits(frame.data, frame.length))
    if (nal.type == norvdiag::kNalIdrSlice) return true;
  return false;
}

// What the host would receive: whole access units, one per picture.
bool LibraryMakesWholeAccessUnits(const Samples& samples, std::string& why) {
  SplitterState state;
  ResetStreamSplitter(state);
  for (const RecordedSample& s : samples) SplitBuffer(state, s.bytes.data(), static_cast<int32_t>(s.bytes.size()));
  SavePendingFrame(state);
  RecordedLog().clear();
  int frames = 0;
  for (const EncodedFrame* f = state.frames.front(); f != nullptr; f = f->next, ++frames) {
    if (!OneAccessUnit(*f)) why += "frame " + std::to_string(frames) + " is no single access unit; ";
    if (HasIdr(*f) && f->hasHeader != 1) why += "IDR frame " + std::to_string(frames) + " has no header; ";
  }
  if (frames != kPictures) why += std::to_string(frames) + " frames; ";
  state.frames.ReleaseAll();
  return why.empty();
}

bool DiagnosedSound(const Samples& samples, std::string& problems) {
  norvdiag::Diagnosis d;
  d.filter.created = d.filter.driverKey = d.filter.propertyPages = true;
  d.stream.ran = d.stream.connected = d.stream.completed = true;
  d.stream.picturesAsked = d.stream.picturesTaken = kPictures;
  d.stream.gopAsked = kIdrPeriod;
  d.stream.facts = norvdiag::AnalyseStream(samples);
  for (const std::string& p : norvdiag::FindProblems(d)) problems += p + "; ";
  return norvdiag::StreamAssumptionsHold(d.stream);
}

Samples Packaged(void (*change)(Packaging&)) {
  static const auto units = norvdiag_test::CodedPictures(kPictures, kIdrPeriod);
  Packaging p;
  change(p);
  return norvdiag_test::Package(units, p);
}

// The index of the n-th sample (from 0) whose first unit has the type.
size_t NthOfType(const Samples& samples, int type, int n) {
  for (size_t i = 0; i < samples.size(); ++i)
    if (FirstType(samples[i]) == type && n-- == 0) return i;
  ADD_FAILURE() << "no such sample";
  return 0;
}

void MoveBytes(Samples& samples, size_t from, size_t count, size_t to) {
  auto& source = samples[from].bytes;
  auto& target = samples[to].bytes;
  target.insert(target.end(), source.begin(), source.begin() + static_cast<long>(count));
  source.erase(source.begin(), source.begin() + static_cast<long>(count));
  if (source.empty()) samples.erase(samples.begin() + static_cast<long>(from));
}

struct AgreementCase {
  const char* name;
  Samples (*samples)();
  bool sound;
};

void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class Agreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(Agreement, TheDiagnosisJudgesAsTheLibrarysSplitterBehaves) {
  const Samples samples = GetParam().samples();
  std::string why, problems;
  EXPECT_EQ(LibraryMakesWholeAccessUnits(samples, why), GetParam().sound) << why;
  EXPECT_EQ(DiagnosedSound(samples, problems), GetParam().sound) << problems;
}

INSTANTIATE_TEST_SUITE_P(
    Packagings, Agreement,
    ::testing::Values(
        AgreementCase{"one_unit_per_sample", [] { return Packaged([](Packaging&) {}); }, true},
        AgreementCase{"access_units", [] { return Packaged([](Packaging& p) { p.oneSamplePerAccessUnit = true; }); },
                      true},
        AgreementCase{
            "access_units_delimiters_sei",
            [] { return Packaged([](Packaging& p) { p.oneSamplePerAccessUnit = p.delimiters = p.sei = true; }); },
            true},
        AgreementCase{"delimiters_sei_apart",
                      [] { return Packaged([](Packaging& p) { p.delimiters = p.sei = true; }); }, true},
        AgreementCase{
            "three_byte_start_codes",
            [] { return Packaged([](Packaging& p) { p.oneSamplePerAccessUnit = p.threeByteStartCodes = true; }); },
            true},
        AgreementCase{"a_slice_split_over_two_samples",
                      [] {
                        Samples s = Packaged([](Packaging&) {});
                        size_t slice = NthOfType(s, norvdiag::kNalIdrSlice, 1);  // I_PCM: large
                        // The tail of a unit holds no 00 00 01: it is a continuation.
                        RecordedSample tail = s[slice];
                        tail.bytes.erase(tail.bytes.begin(), tail.bytes.begin() + 20);
                        s[slice].bytes.resize(20);
                        s.insert(s.begin() + static_cast<long>(slice) + 1, tail);
                        return s;
                      },
                      true},
        AgreementCase{"parameter_sets_behind_the_slice_before",
                      [] {
                        Samples s = Packaged([](Packaging& p) { p.oneSamplePerAccessUnit = true; });
                        size_t idr = NthOfType(s, norvdiag::kNalSps, 1);
                        auto units = norvdiag::SplitNalUnits(s[idr].bytes.data(), s[idr].bytes.size());
                        size_t sets = static_cast<size_t>(units[2].data - s[idr].bytes.data()) - 4;
                        MoveBytes(s, idr, sets, idr - 1);
                        return s;
                      },
                      false},
        AgreementCase{"two_pictures_in_a_sample",
                      [] {
                        Samples s = Packaged([](Packaging&) {});
                        size_t next = NthOfType(s, norvdiag::kNalSlice, 4);
                        MoveBytes(s, next, s[next].bytes.size(), next - 1);
                        return s;
                      },
                      false},
        AgreementCase{"delimiters_behind_the_slice_before",
                      [] {
                        Samples s = Packaged([](Packaging& p) { p.oneSamplePerAccessUnit = p.delimiters = true; });
                        for (size_t i = s.size() - 1; i > 0; --i) MoveBytes(s, i, 6, i - 1);
                        return s;
                      },
                      false},
        AgreementCase{"a_picture_without_start_code",
                      [] {
                        Samples s = Packaged([](Packaging&) {});
                        auto& bytes = s[NthOfType(s, norvdiag::kNalSlice, 5)].bytes;
                        bytes.erase(bytes.begin(), bytes.begin() + 4);
                        return s;
                      },
                      false},
        AgreementCase{"bytes_before_the_first_picture",
                      [] {
                        Samples s = Packaged([](Packaging&) {});
                        s.insert(s.begin(), RecordedSample{{0x12, 0x34, 0x56}});
                        return s;
                      },
                      false},
        AgreementCase{"parameter_sets_only_at_first",
                      [] { return Packaged([](Packaging& p) { p.parameterSetsOnlyFirst = true; }); }, false}),
    [](const ::testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.name); });

}  // namespace

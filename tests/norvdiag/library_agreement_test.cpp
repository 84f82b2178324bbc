// The diagnosis judges a stream sound exactly when the library's own splitter
// makes whole access units of it: one frame per picture, each frame's own
// bytes those of its access unit by H.264's rules, every IDR frame carrying
// the sets it needs, and, for a host that takes global headers, out-of-band
// sets that describe the whole stream. The same recorded samples go through
// both: the lossless coder's stream packaged soundly and brokenly, and
// hand-made streams shaped as real encoders shape theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/h264/access_units.h"
#include "common/h264/nal_types.h"
#include "common/h264/parameter_sets.h"
#include "common/h264/slice_header.h"
#include "common/h264/start_codes.h"
#include "stream/splitter_state.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"
#include "tests/h264_syntax/unit_builder.h"
#include "tests/norvdiag/sample_lists.h"
#include "tests/stream/recorded_log.h"
#include "tools/norvdiag/core/library_rules.h"
#include "tools/norvdiag/core/problems.h"
#include "tools/norvdiag/core/stream_rules.h"

namespace {

using norvdiag::RecordedSample;
using Samples = std::vector<RecordedSample>;
using norvdiag_test::Packaging;
using Bytes = std::vector<uint8_t>;

// 30 pictures with a period of 12 leave room for a second IDR picture, which several cases below
// look up and alter.
constexpr int kPictures = 30;
constexpr int kIdrPeriod = 12;

// What both judges are given. Packaged fills in only the samples and keeps these defaults;
// HandMade sets its own picture count and period. The picture count is kept apart from the
// samples, so a picture that can no longer be found in them is still missed.
struct Stream {
  Samples samples;
  int pictures = kPictures;  // pictures the encoder was given
  int gop = kIdrPeriod;
  bool globalHeaders = false;
};

// A sample without a start code gives -1, which equals no NAL type, so NthOfType passes over
// continuations.
int FirstType(const RecordedSample& s) {
  auto units = h264::SplitNalUnits(s.bytes.data(), s.bytes.size());
  return units.empty() ? -1 : h264::NalTypeOf(s.bytes[units[0].header]);
}

// Copies each kept unit with its start code. Bytes before the first start code belong to no unit
// and are left out whatever keep says.
template <typename Keep>
Bytes UnitsWhere(const uint8_t* bytes, size_t size, Keep keep) {
  Bytes out;
  for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(bytes, size)) {
    if (keep(h264::NalTypeOf(bytes[nal.header]))) out.insert(out.end(), bytes + nal.begin, bytes + nal.end);
  }
  return out;
}

bool IsSet(int type) { return type == h264::kNalSps || type == h264::kNalPps; }

// Units from their NAL header byte on, trailing zero bytes left off.
using Units = std::vector<Bytes>;

Units UnitsOf(const uint8_t* bytes, size_t size) {
  Units units;
  for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(bytes, size)) {
    const size_t end = h264::UnitPayloadEnd(bytes, nal);
    if (end > nal.header) units.emplace_back(bytes + nal.header, bytes + end);
  }
  return units;
}

int TypeOf(const Bytes& unit) { return h264::NalTypeOf(unit[0]); }

// The stream's sets so far by id: what an IDR frame may need.
struct KnownSets {
  std::map<int, Bytes> sps, pps;
  std::map<int, int> spsOfPps;
  int latestSps = -1, latestPps = -1;

  void Take(const Bytes& unit) {
    if (TypeOf(unit) == h264::kNalSps) {
      const int id = h264::ParseSequenceFields(unit.data(), unit.size()).spsId;
      if (id >= 0) sps[latestSps = id] = unit;
    } else {
      const h264::PictureFields fields = h264::ParsePictureFields(unit.data(), unit.size());
      if (fields.ppsId < 0) return;
      pps[latestPps = fields.ppsId] = unit;
      spsOfPps[fields.ppsId] = fields.spsId;
    }
  }
};

// The header a frame must carry: its access unit's own sets, in their
// order; an IDR frame, with the sets in the stream, also the PPS its first
// slice names and that PPS's SPS where its own lack them (the latest of each
// kind for one never brought), the SPS in front and the PPS behind.
Units ExpectedHeader(const Units& accessUnit, KnownSets& known, bool globalHeaders) {
  Units header;
  int ppsId = -1;
  bool idr = false;
  for (const Bytes& unit : accessUnit) {
    if (IsSet(TypeOf(unit))) {
      header.push_back(unit);
      known.Take(unit);
    } else if (h264::RoleOfType(TypeOf(unit)) == h264::NalRole::Slice) {
      idr = idr || TypeOf(unit) == h264::kNalIdrSlice;
      const h264::SliceHeader slice = h264::ParseSliceHeader(unit.data(), unit.size(), h264::ParameterSetTable());
      if (ppsId < 0 && slice.valid) ppsId = slice.ppsId;
    }
  }
  if (!idr || globalHeaders) return header;
  const int pps = known.pps.count(ppsId) != 0 ? ppsId : known.latestPps;
  const int sps =
      known.pps.count(pps) != 0 && known.sps.count(known.spsOfPps[pps]) != 0 ? known.spsOfPps[pps] : known.latestSps;
  auto own = [&](int type, int id) {
    return std::any_of(header.begin(), header.end(), [&](const Bytes& u) {
      return TypeOf(u) == type && (type == h264::kNalSps ? h264::ParseSequenceFields(u.data(), u.size()).spsId
                                                         : h264::ParsePictureFields(u.data(), u.size()).ppsId) == id;
    });
  };
  if (pps >= 0 && !own(h264::kNalPps, pps)) header.push_back(known.pps[pps]);
  if (sps >= 0 && !own(h264::kNalSps, sps)) header.insert(header.begin(), known.sps[sps]);
  return header;
}

// The frames the library's splitter makes of the samples.
struct SplitterRun {
  std::vector<norvdiag::FrameShape> frames;  // as norvdiag reads delivered frames
  std::string why;                           // how they are not the stream's access units
};

// What the host would receive, against H.264's access units of the samples
// joined: as many frames as pictures, each frame its access unit, its
// delimiter first, with the sets it needs as its header right after it.
SplitterRun RunTheSplitter(const Stream& stream) {
  SplitterRun run;
  SplitterState state;
  ResetStreamSplitter(state);
  state.globalHeaders = stream.globalHeaders ? 1 : 0;
  RecordedLog().clear();
  Bytes joined;
  for (const RecordedSample& s : stream.samples) {
    SplitBuffer(state, s.bytes.data(), static_cast<int32_t>(s.bytes.size()));
    joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
  }
  SavePendingFrame(state);
  const RecordedLine changed{2, stream_text::kParameterSetsChanged.text, sizeof stream_text::kParameterSetsChanged - 1};
  if (stream.globalHeaders && std::count(RecordedLog().begin(), RecordedLog().end(), changed) > 0)
    run.why += "the out-of-band sets do not describe the stream; ";
  RecordedLog().clear();
  const std::vector<h264::ByteSpan> units = h264::CutAccessUnits(joined.data(), joined.size());
  KnownSets known;
  int frames = 0;
  for (const EncodedFrame* f = state.frames.front(); f != nullptr; f = f->next, ++frames) {
    run.frames.push_back(norvdiag::ShapeOfFrame(f->data, f->length, f->hasHeader != 0));
    if (static_cast<size_t>(frames) >= units.size()) continue;
    const h264::ByteSpan span = units[static_cast<size_t>(frames)];
    const Units au = UnitsOf(joined.data() + span.begin, span.end - span.begin);
    const Units header = ExpectedHeader(au, known, stream.globalHeaders);
    Units expected;
    for (const Bytes& unit : au) {
      if (!IsSet(TypeOf(unit))) expected.push_back(unit);
    }
    const size_t lead = !expected.empty() && TypeOf(expected[0]) == h264::kNalDelimiter ? 1 : 0;
    expected.insert(expected.begin() + static_cast<long>(lead), header.begin(), header.end());
    const std::string name = "frame " + std::to_string(frames);
    if (UnitsOf(f->data, f->length) != expected) run.why += name + " is not its access unit with its header; ";
    if (f->hasHeader != (frames == 0 || !header.empty() ? 1 : 0)) run.why += name + "'s header flag is wrong; ";
    for (size_t k = 1; k < expected.size(); ++k) {
      if (TypeOf(expected[k]) == h264::kNalDelimiter) run.why += name + "'s delimiter is not its first unit; ";
    }
  }
  if (frames != stream.pictures) run.why += std::to_string(frames) + " frames; ";
  state.frames.ReleaseAll();
  return run;
}

// The diagnosis of the samples, with the frames the library delivered.
bool DiagnosedSound(const Stream& stream, const std::vector<norvdiag::FrameShape>& libraryFrames,
                    std::string& problems) {
  norvdiag::Diagnosis d;
  d.filter.created = d.filter.driverKey = d.filter.propertyPages = true;
  d.stream.ran = d.stream.connected = d.stream.completed = true;
  d.stream.picturesAsked = d.stream.picturesTaken = stream.pictures;
  d.stream.gopAsked = stream.gop;
  d.stream.globalHeadersAsked = stream.globalHeaders;
  d.stream.facts = norvdiag::AnalyseStream(stream.samples);
  d.library.ran = d.library.loaded = true;
  d.library.framesIn = stream.pictures;
  d.library.framesOut = static_cast<int>(libraryFrames.size());
  d.library.frames = libraryFrames;
  for (const std::string& p : norvdiag::FindProblems(d)) problems += p + "; ";
  return norvdiag::StreamAssumptionsHold(d.stream) && norvdiag::LibraryFramesAreTheAccessUnits(d.library, d.stream);
}

Stream Packaged(void (*change)(Packaging&)) {
  // Coded once, on the first call, and shared by the cases. Each call packages the units into
  // samples of its own, so a case may change its samples freely.
  static const auto units = norvdiag_test::CodedPictures(kPictures, kIdrPeriod);
  Packaging p;
  change(p);
  return Stream{norvdiag_test::Package(units, p)};
}

// The index of the n-th sample (from 0) whose first unit has the type.
size_t NthOfType(const Samples& samples, int type, int n) {
  // n counts down only on samples of the right type, because && stops earlier on the others. With
  // n = 1 the first match lowers it to 0 and the second is returned.
  for (size_t i = 0; i < samples.size(); ++i)
    if (FirstType(samples[i]) == type && n-- == 0) return i;
  ADD_FAILURE() << "no such sample";
  return 0;
}

// Moves the first count bytes of one sample to the end of another. When the target is the sample
// just before, the joined stream stays the same and only the boundary shifts. The two indexes must
// differ.
void MoveBytes(Samples& samples, size_t from, size_t count, size_t to) {
  auto& source = samples[from].bytes;
  auto& target = samples[to].bytes;
  target.insert(target.end(), source.begin(), source.begin() + static_cast<long>(count));
  source.erase(source.begin(), source.begin() + static_cast<long>(count));
  // Done last, because erasing a sample invalidates the references above and shifts the later
  // indexes. A sample that has been emptied does not stay in the list.
  if (source.empty()) samples.erase(samples.begin() + static_cast<long>(from));
}

// Hand-made streams: 16 pictures, an IDR every 8, in the shapes real
// encoders give them.
enum class Shape {
  ChangingIds,          // new SPS and PPS ids at every IDR (openh264's default)
  PrefixTwoSlices,      // a prefix unit before each of two slices per picture
  SetsOnlyFirst,        // SPS and PPS before the first picture only
  ReservedAppended,     // a type-24 unit after each access unit, types 0, 22 and 31 now and then
  DelimitedFourSlices,  // a delimiter and four slices per picture, an SEI before each IDR
  IdrsWithNewIds,       // every picture an IDR with new ids (openh264's default at an IDR interval of 1)
  ForcedIdrsInARow,     // besides those every 8, IDRs with new ids at pictures 3, 4 and 5
  Restarted,            // an encoder restarted at picture 8 with the same ids, other bytes, its sets once
  SeiAfterLastSlice,    // a delimiter and two slices per picture, an SEI after its last slice
};

// Nal gives every unit its own sample, AccessUnit puts a whole picture in one, and SetsApart gives
// each SPS and PPS its own sample while the other units share.
enum class Packing { Nal, AccessUnit, SetsApart };

// IDR pictures fall at 0 and 8, so each shape shows one change from an ordinary picture to an IDR.
constexpr int kHandPictures = 16;
constexpr int kHandGop = 8;

bool IsIdr(Shape shape, int picture) {
  switch (shape) {
    case Shape::IdrsWithNewIds:
      return true;
    case Shape::ForcedIdrsInARow:
      return picture % kHandGop == 0 || (picture >= 3 && picture <= 5);
    case Shape::Restarted:
      // The first encode ends with an IDR; the second has a further one.
      return picture == 0 || picture == 7 || picture == 8 || picture == 12;
    default:
      return picture % kHandGop == 0;
  }
}

bool NewIdsAtEachIdr(Shape shape) {
  return shape == Shape::ChangingIds || shape == Shape::IdrsWithNewIds || shape == Shape::ForcedIdrsInARow ||
         shape == Shape::Restarted;
}

bool SetsAt(Shape shape, int picture) {
  if (!IsIdr(shape, picture)) return false;
  if (shape == Shape::SetsOnlyFirst) return picture == 0;
  return !(shape == Shape::Restarted && picture == 12);
}

std::vector<std::vector<Bytes>> HandAccessUnits(Shape shape, unit_builder::StartCode code) {
  using namespace unit_builder;
  std::vector<std::vector<Bytes>> units;
  int id = -1, lastIdr = 0, idrs = 0;
  for (int i = 0; i < kHandPictures; ++i) {
    const bool idr = IsIdr(shape, i);
    const bool restarted = shape == Shape::Restarted && i >= kHandGop;
    if (shape == Shape::Restarted && i == kHandGop) id = -1;
    if (SetsAt(shape, i) && (id < 0 || NewIdsAtEachIdr(shape))) ++id;
    if (idr) {
      lastIdr = i;
      ++idrs;
    }
    std::vector<Bytes> au;
    if (shape == Shape::DelimitedFourSlices || shape == Shape::SeiAfterLastSlice) au.push_back(Unit(0x09, 2, code));
    if (SetsAt(shape, i)) {
      // The restarted encoder's sets differ from the first one's under the same ids.
      au.push_back(Sps(static_cast<uint32_t>(id), restarted ? 2 : 0, code));
      au.push_back(Pps(static_cast<uint32_t>(id), static_cast<uint32_t>(id), code));
    }
    if (idr && shape == Shape::DelimitedFourSlices) au.push_back(Unit(0x06, 6, code));
    const int slices = shape == Shape::DelimitedFourSlices                                    ? 4
                       : shape == Shape::PrefixTwoSlices || shape == Shape::SeiAfterLastSlice ? 2
                                                                                              : 1;
    for (int k = 0; k < slices; ++k) {
      SliceShape slice;
      slice.idr = idr;
      slice.ppsId = static_cast<uint32_t>(id);
      slice.idrPicId = static_cast<uint32_t>(idrs - 1) % 2;
      slice.frameNum = static_cast<uint32_t>(i - lastIdr);
      slice.pocLsb = 2 * slice.frameNum;
      slice.sliceType = idr ? 7 : 5;
      slice.firstMb = static_cast<uint32_t>(k * 3);
      if (shape == Shape::PrefixTwoSlices) au.push_back(Unit(0x6E, 4, code));
      au.push_back(Slice(slice, code));
    }
    if (shape == Shape::ReservedAppended) {
      au.push_back(Unit(0x18, 5, code));
      if (i % 5 == 2) au.push_back(Unit(static_cast<uint8_t>(i % 3 == 0 ? 0x00 : i % 3 == 1 ? 0x16 : 0x1F), 3, code));
    }
    if (shape == Shape::SeiAfterLastSlice) au.push_back(Unit(0x06, 7, code));
    units.push_back(au);
  }
  return units;
}

Stream HandMade(Shape shape, Packing packing, unit_builder::StartCode code = unit_builder::StartCode::Four) {
  Stream stream;
  stream.pictures = kHandPictures;
  stream.gop = kHandGop;
  int picture = 0;
  for (const std::vector<Bytes>& au : HandAccessUnits(shape, code)) {
    RecordedSample base;
    // Numbered from 1, and the same for every sample cut from this picture.
    base.picturesSent = ++picture;
    // Declared inside the loop over pictures, so a sample never runs on into the next access unit.
    bool open = false;  // the last sample takes further units of this access unit
    for (const Bytes& unit : au) {
      // The third byte is 1 only after a three-byte code, which puts the header at index 3;
      // otherwise it is at index 4.
      const int type = unit[unit[2] == 1 ? 3 : 4] & 0x1F;
      const bool apart = packing == Packing::SetsApart && IsSet(type);
      if (packing == Packing::Nal || apart || !open) {
        stream.samples.push_back(base);
        // A set sent apart also closes the sample before it. A delimited IDR picture under
        // SetsApart becomes four samples: the delimiter, the SPS, the PPS, and the SEI with its
        // slices.
        open = packing != Packing::Nal && !apart;
      }
      stream.samples.back().bytes.insert(stream.samples.back().bytes.end(), unit.begin(), unit.end());
    }
  }
  return stream;
}

Stream WithoutDelimiters(Stream s) {
  s.samples.erase(std::remove_if(s.samples.begin(), s.samples.end(),
                                 [](const RecordedSample& r) { return FirstType(r) == h264::kNalDelimiter; }),
                  s.samples.end());
  return s;
}

Stream WithZeroRuns(Stream s) {
  for (RecordedSample& r : s.samples) r.bytes.insert(r.bytes.begin(), 12, 0);
  return s;
}

struct AgreementCase {
  const char* name;
  // A function and not a finished stream, so the samples are built when the case runs and not when
  // it is registered.
  Stream (*stream)();
  bool sound;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class Agreement : public ::testing::TestWithParam<AgreementCase> {};

// The library's frames are sound exactly when the diagnosis of the samples
// says so, and the diagnosis of the frames it delivered agrees.
TEST_P(Agreement, TheDiagnosisJudgesAsTheLibrarysSplitterBehaves) {
  const Stream stream = GetParam().stream();
  const SplitterRun run = RunTheSplitter(stream);
  std::string problems;
  EXPECT_EQ(run.why.empty(), GetParam().sound) << run.why;
  EXPECT_EQ(DiagnosedSound(stream, run.frames, problems), GetParam().sound) << problems;
}

using unit_builder::StartCode;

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
                        Stream s = Packaged([](Packaging&) {});
                        size_t slice = NthOfType(s.samples, h264::kNalIdrSlice, 1);  // I_PCM: large
                        // The tail of a unit holds no 00 00 01: it is a continuation.
                        RecordedSample tail = s.samples[slice];
                        tail.bytes.erase(tail.bytes.begin(), tail.bytes.begin() + 20);
                        s.samples[slice].bytes.resize(20);
                        s.samples.insert(s.samples.begin() + static_cast<long>(slice) + 1, tail);
                        return s;
                      },
                      true},
        AgreementCase{"parameter_sets_behind_the_slice_before",
                      [] {
                        Stream s = Packaged([](Packaging& p) { p.oneSamplePerAccessUnit = true; });
                        size_t idr = NthOfType(s.samples, h264::kNalSps, 1);
                        auto units = h264::SplitNalUnits(s.samples[idr].bytes.data(), s.samples[idr].bytes.size());
                        MoveBytes(s.samples, idr, units[2].begin, idr - 1);
                        return s;
                      },
                      false},
        AgreementCase{"two_pictures_in_a_sample",
                      [] {
                        Stream s = Packaged([](Packaging&) {});
                        size_t next = NthOfType(s.samples, h264::kNalSlice, 4);
                        MoveBytes(s.samples, next, s.samples[next].bytes.size(), next - 1);
                        return s;
                      },
                      false},
        AgreementCase{"delimiters_behind_the_slice_before",
                      [] {
                        Stream s = Packaged([](Packaging& p) { p.oneSamplePerAccessUnit = p.delimiters = true; });
                        for (size_t i = s.samples.size() - 1; i > 0; --i) MoveBytes(s.samples, i, 6, i - 1);
                        return s;
                      },
                      false},
        AgreementCase{"a_picture_without_start_code",
                      [] {
                        Stream s = Packaged([](Packaging&) {});
                        auto& bytes = s.samples[NthOfType(s.samples, h264::kNalSlice, 5)].bytes;
                        bytes.erase(bytes.begin(), bytes.begin() + 4);
                        return s;
                      },
                      false},
        AgreementCase{"bytes_before_the_first_picture",
                      [] {
                        Stream s = Packaged([](Packaging&) {});
                        s.samples.insert(s.samples.begin(), RecordedSample{{0x12, 0x34, 0x56}});
                        return s;
                      },
                      false},
        // The library gives each later IDR frame the sets it refers to.
        AgreementCase{"parameter_sets_only_at_first",
                      [] { return Packaged([](Packaging& p) { p.parameterSetsOnlyFirst = true; }); }, true},
        AgreementCase{"changing_ids_nal", [] { return HandMade(Shape::ChangingIds, Packing::Nal); }, true},
        AgreementCase{"changing_ids_au", [] { return HandMade(Shape::ChangingIds, Packing::AccessUnit); }, true},
        AgreementCase{"changing_ids_params", [] { return HandMade(Shape::ChangingIds, Packing::SetsApart); }, true},
        AgreementCase{"changing_ids_au_three_byte_codes",
                      [] { return HandMade(Shape::ChangingIds, Packing::AccessUnit, StartCode::Three); }, true},
        AgreementCase{"changing_ids_with_global_headers",
                      [] {
                        Stream s = HandMade(Shape::ChangingIds, Packing::AccessUnit);
                        s.globalHeaders = true;
                        return s;
                      },
                      false},
        AgreementCase{"unchanging_ids_with_global_headers",
                      [] {
                        Stream s = HandMade(Shape::DelimitedFourSlices, Packing::AccessUnit);
                        s.globalHeaders = true;
                        return s;
                      },
                      true},
        AgreementCase{"prefix_two_slices_nal", [] { return HandMade(Shape::PrefixTwoSlices, Packing::Nal); }, true},
        AgreementCase{"prefix_two_slices_au", [] { return HandMade(Shape::PrefixTwoSlices, Packing::AccessUnit); },
                      true},
        AgreementCase{"prefix_two_slices_params",
                      [] { return HandMade(Shape::PrefixTwoSlices, Packing::SetsApart, StartCode::Three); }, true},
        AgreementCase{"sets_only_first_nal", [] { return HandMade(Shape::SetsOnlyFirst, Packing::Nal); }, true},
        AgreementCase{"sets_only_first_au", [] { return HandMade(Shape::SetsOnlyFirst, Packing::AccessUnit); }, true},
        AgreementCase{"reserved_appended_nal", [] { return HandMade(Shape::ReservedAppended, Packing::Nal); }, true},
        AgreementCase{"reserved_appended_au", [] { return HandMade(Shape::ReservedAppended, Packing::AccessUnit); },
                      true},
        AgreementCase{"delimited_four_slices_nal", [] { return HandMade(Shape::DelimitedFourSlices, Packing::Nal); },
                      true},
        AgreementCase{"delimited_four_slices_params",
                      [] { return HandMade(Shape::DelimitedFourSlices, Packing::SetsApart, StartCode::Three); }, true},
        // Access units in a row that bring their own sets (the library once
        // lost the second one's), and an encoder restarted with the same ids.
        AgreementCase{"idrs_with_new_ids_nal", [] { return HandMade(Shape::IdrsWithNewIds, Packing::Nal); }, true},
        AgreementCase{"idrs_with_new_ids_au", [] { return HandMade(Shape::IdrsWithNewIds, Packing::AccessUnit); },
                      true},
        AgreementCase{"idrs_with_new_ids_params",
                      [] { return HandMade(Shape::IdrsWithNewIds, Packing::SetsApart, StartCode::Three); }, true},
        AgreementCase{"forced_idrs_in_a_row_nal", [] { return HandMade(Shape::ForcedIdrsInARow, Packing::Nal); }, true},
        AgreementCase{"forced_idrs_in_a_row_au", [] { return HandMade(Shape::ForcedIdrsInARow, Packing::AccessUnit); },
                      true},
        AgreementCase{"restarted_nal", [] { return HandMade(Shape::Restarted, Packing::Nal); }, true},
        AgreementCase{"restarted_au", [] { return HandMade(Shape::Restarted, Packing::AccessUnit); }, true},
        AgreementCase{"restarted_params", [] { return HandMade(Shape::Restarted, Packing::SetsApart); }, true},
        // A delimiter begins its access unit: an SEI after the last slice
        // stays with its picture.
        AgreementCase{"sei_after_last_slice_nal", [] { return HandMade(Shape::SeiAfterLastSlice, Packing::Nal); },
                      true},
        AgreementCase{"sei_after_last_slice_au", [] { return HandMade(Shape::SeiAfterLastSlice, Packing::AccessUnit); },
                      true},
        AgreementCase{"sei_after_last_slice_params",
                      [] { return HandMade(Shape::SeiAfterLastSlice, Packing::SetsApart, StartCode::Three); }, true},
        // Zero bytes of any number before a sample's first start code.
        AgreementCase{"zero_runs_au", [] { return WithZeroRuns(HandMade(Shape::ChangingIds, Packing::AccessUnit)); },
                      true},
        AgreementCase{"zero_runs_nal", [] { return WithZeroRuns(HandMade(Shape::PrefixTwoSlices, Packing::Nal)); },
                      true},
        // A slice-first sample that also holds the SEI that opens the next
        // access unit: the library takes it whole and the SEI lands in the
        // frame before.
        AgreementCase{"sei_behind_a_slice",
                      [] {
                        Stream s = WithoutDelimiters(HandMade(Shape::DelimitedFourSlices, Packing::Nal));
                        size_t sei = NthOfType(s.samples, h264::kNalSei, 1);
                        MoveBytes(s.samples, sei, s.samples[sei].bytes.size(), sei - 3);
                        return s;
                      },
                      false},
        // Followed by a delimiter, the SEI belongs to the picture before it.
        AgreementCase{"sei_behind_a_slice_before_a_delimiter",
                      [] {
                        Stream s = HandMade(Shape::DelimitedFourSlices, Packing::Nal);
                        size_t sei = NthOfType(s.samples, h264::kNalSei, 1);
                        MoveBytes(s.samples, sei, s.samples[sei].bytes.size(), sei - 4);
                        return s;
                      },
                      true}),
    [](const ::testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Joins the samples into one byte stream, cuts it into NAL units and gathers facts about them in a
 * single pass. Each unit is tied to the sample holding its header and to whether it begins an
 * access unit; parameter sets and slices then go to two trackers that write into the same
 * StreamFacts. The units must be fed in stream order, because slices are parsed with the sets
 * taken before them and gaps are counted from the previous IDR. A last step sets the library's
 * reading of the samples against the access units.
 */
#include "tools/norvdiag/core/stream_analysis.h"

#include <algorithm>

#include "common/h264/access_units.h"
#include "common/h264/nal_types.h"
#include "common/h264/parameter_sets.h"
#include "common/h264/slice_header.h"
#include "common/h264/start_codes.h"
#include "tools/norvdiag/core/library_view.h"

namespace norvdiag {

namespace {

// Keeps the list ascending and free of duplicates: adding 3 to {4} gives {3, 4}, and adding 4
// again changes nothing.
void AddSorted(std::vector<int>& values, int value) {
  if (std::find(values.begin(), values.end(), value) != values.end()) return;
  values.push_back(value);
  std::sort(values.begin(), values.end());
}

// The stream's parameter sets by id, as the library keeps them: a further id
// after the first of its kind, or other bytes under a known id, is a change.
class ParameterSetChanges {
 public:
  explicit ParameterSetChanges(StreamFacts& facts) : facts_(facts) {}

  // Takes a unit starting at its NAL header. Sequence: SPS 0 counts nothing, the same SPS 0 again
  // returns early, SPS 1 makes one change, and SPS 0 with other bytes makes a second change and
  // the first change of bytes.
  void OnSet(const uint8_t* unit, size_t size) {
    bool sps = h264::NalTypeOf(unit[0]) == h264::kNalSps;
    int id = sps ? h264::ParseSequenceFields(unit, size).spsId : h264::ParsePictureFields(unit, size).ppsId;
    // A negative id would become a huge index below, so such a set is left out of the record.
    if (id < 0) return;
    AddSorted(sps ? facts_.spsIds : facts_.ppsIds, id);
    std::vector<std::vector<uint8_t>>& known = sps ? sps_ : pps_;
    bool& seenKind = sps ? seenSps_ : seenPps_;
    // The id is the index. Growing the list may leave empty slots for ids not seen, and an empty
    // slot is what marks an id as unknown.
    if (known.size() <= static_cast<size_t>(id)) known.resize(static_cast<size_t>(id) + 1);
    std::vector<uint8_t>& slot = known[static_cast<size_t>(id)];
    if (!slot.empty() && h264::SameUnitBytes(slot.data(), slot.size(), unit, size)) return;
    if (!slot.empty()) ++facts_.parameterSetBytesChanged;
    // Tested before seenKind is set, so the first set of each kind is not a change.
    if (seenKind) ++facts_.parameterSetChanges;
    seenKind = true;
    slot.assign(unit, unit + size);
  }

  // The size alone does not prove that an id is known: after PPS 2 alone, slots 0 and 1 exist but
  // are empty.
  bool KnowsPps(int id) const {
    return id >= 0 && static_cast<size_t>(id) < pps_.size() && !pps_[static_cast<size_t>(id)].empty();
  }

 private:
  StreamFacts& facts_;
  std::vector<std::vector<uint8_t>> sps_, pps_;
  bool seenSps_ = false, seenPps_ = false;
};

// Follows the pictures in decoding order, one per access unit with a slice.
class PictureTracker {
 public:
  explicit PictureTracker(StreamFacts& facts) : facts_(facts) {}

  void OnParameterSet(int type) {
    if (type == h264::kNalSps) spsSincePicture_ = true;
    if (type == h264::kNalPps) ppsSincePicture_ = true;
  }

  // A slice; `first` when it is its access unit's first.
  void OnSlice(const h264::SliceHeader& slice, const h264::ParameterSetTable& sets, bool knownPps, bool first,
               const RecordedSample& sample) {
    if (slice.valid && h264::IsBSlice(slice)) facts_.bSlices = true;
    // Further slices can only raise the maximum; picture counts, order and IDR facts are taken
    // once, from the first slice.
    if (!first) {
      facts_.slicesPerPicture = std::max(facts_.slicesPerPicture, ++slicesInPicture_);
      return;
    }
    slicesInPicture_ = 1;
    facts_.slicesPerPicture = std::max(facts_.slicesPerPicture, 1);
    int index = facts_.pictures++;
    // The delay is the number of pictures sent beyond those that have come out. If the first
    // picture (index 0) arrives when 3 were sent, it is 3 - 1 = 2.
    facts_.latencyPictures = std::max(facts_.latencyPictures, sample.picturesSent - (index + 1));
    if (slice.idr) OnIdr(index, sample.syncPoint, knownPps);
    OnOrder(slice, sets, sample);
    // Cleared only after OnIdr has read them, so they cover the units between the previous picture
    // and this one.
    spsSincePicture_ = ppsSincePicture_ = false;
  }

  // To be called once after the last slice, when the picture count is final. With 100 pictures and
  // the last IDR at index 60, the open run is 40.
  void Finish() {
    if (facts_.idrPictures > 0) facts_.longestIdrGap = std::max(facts_.longestIdrGap, facts_.pictures - lastIdr_);
  }

 private:
  void OnIdr(int index, bool syncPoint, bool knownPps) {
    if (!knownPps) ++facts_.idrsWithUnknownPps;
    // These facts start as false, so a stream without an IDR claims nothing. The first IDR raises
    // them, and the checks below may lower them for any IDR, the first included; later ones never
    // raise them again.
    if (++facts_.idrPictures == 1) {
      facts_.parameterSetsBeforeIdr = true;
      facts_.ppsBeforeIdr = true;
      facts_.syncPointsOnIdr = true;
    } else {
      // With IDRs at pictures 0, 30 and 50 the gaps are 30 and 20: the interval stays 30, the
      // longest is 30 and the shortest 20. A shortest gap of 0 means none has been set yet.
      int gap = index - lastIdr_;
      if (facts_.idrPictures == 2) facts_.idrInterval = gap;
      facts_.longestIdrGap = std::max(facts_.longestIdrGap, gap);
      facts_.shortestIdrGap = facts_.shortestIdrGap == 0 ? gap : std::min(facts_.shortestIdrGap, gap);
    }
    lastIdr_ = index;
    if (!syncPoint) facts_.syncPointsOnIdr = false;
    if (!(spsSincePicture_ && ppsSincePicture_)) facts_.parameterSetsBeforeIdr = false;
    if (!ppsSincePicture_) facts_.ppsBeforeIdr = false;
  }

  // A picture that comes out before one it follows in display order shows
  // reordering, by its POC (type 0) or by its time stamp.
  void OnOrder(const h264::SliceHeader& slice, const h264::ParameterSetTable& sets, const RecordedSample& sample) {
    const h264::PictureFields* picture = slice.layout ? sets.Picture(slice.ppsId) : nullptr;
    // Display order counts restart at an IDR, so a drop there is not reordering. The time stamp
    // state is kept, because time runs on across IDRs.
    if (slice.idr) {
      lastPoc_ = 0;
      pocMsb_ = 0;
      lastLsb_ = 0;
    } else if (picture != nullptr && slice.picOrderCntType == 0) {
      // The slice carries only the low bits of the count, so a jump of half the range is read as a
      // wrap. With a range of 16, going from 14 to 0 adds 16 and the order still rises; going from
      // 4 to 2 is no wrap and shows reordering.
      int64_t maxLsb = int64_t{1} << sets.SequenceOf(*picture)->log2MaxPocLsb;
      int64_t lsb = slice.pocLsb;
      if (lsb < lastLsb_ && lastLsb_ - lsb >= maxLsb / 2)
        pocMsb_ += maxLsb;
      else if (lsb > lastLsb_ && lsb - lastLsb_ > maxLsb / 2)
        pocMsb_ -= maxLsb;
      int64_t poc = pocMsb_ + lsb;
      if (poc < lastPoc_) facts_.reordered = true;
      // The highest count so far is kept for the order test, while lastLsb_ follows the previous
      // picture for the wrap test.
      lastPoc_ = std::max(lastPoc_, poc);
      lastLsb_ = lsb;
    }
    if (sample.hasTime) {
      // sawTime_ keeps the first stamp from being compared with the initial 0. Equal stamps, as
      // for two pictures in one sample, do not count as reordering.
      if (sawTime_ && sample.start < lastStart_) facts_.reordered = true;
      lastStart_ = std::max(lastStart_, sample.start);
      sawTime_ = true;
    }
  }

  StreamFacts& facts_;
  int slicesInPicture_ = 0;
  int lastIdr_ = 0;
  bool spsSincePicture_ = false;
  bool ppsSincePicture_ = false;
  int64_t lastPoc_ = 0;
  int64_t pocMsb_ = 0;
  int64_t lastLsb_ = 0;
  bool sawTime_ = false;
  int64_t lastStart_ = 0;
};

// Where the library's frames begin other than where H.264's access units do,
// said by the unit that begins the access unit the library does not see; and
// the frames it makes against the access units, headers and delimiters
// included.
void CompareWithTheLibrary(StreamFacts& facts, const std::vector<h264::NalUnitSpan>& units, const uint8_t* stream,
                           const std::vector<bool>& beginsAccessUnit, const LibraryReading& library) {
  // The reference frames are made by the same function as the library's, with no unit hidden, so a
  // difference comes from how the samples were read.
  facts.accessUnitFrames =
      ShapeFrames(stream, units, beginsAccessUnit, std::vector<bool>(units.size(), false), false).frames;
  const ShapedFrames made =
      ShapeFrames(stream, units, library.beginsFrame, library.hidden, library.leadingSampleWithoutStartCode);
  const FrameComparison comparison = CompareFrames(facts.accessUnitFrames, made.frames);
  facts.libraryFramesUnlike = comparison.unlike;
  facts.firstLibraryFrameUnlike = comparison.first;
  facts.delimitersNotFirst = made.delimitersNotFirst;
  facts.libraryFrames = library.frames;
  facts.samplesWithoutStartCode = library.samplesWithoutStartCode;
  facts.leadingSampleWithoutStartCode = library.leadingSampleWithoutStartCode;
  for (size_t u = 0; u < units.size(); ++u) {
    h264::NalRole role = h264::RoleOfType(h264::NalTypeOf(stream[units[u].header]));
    // A hidden parameter set counts whether or not it begins an access unit, and the continue
    // keeps it out of the opening counts below.
    if (role == h264::NalRole::ParameterSet) {
      if (library.hidden[u]) ++facts.hiddenParameterSets;
      continue;
    }
    if (!beginsAccessUnit[u] || library.beginsFrame[u]) continue;
    if (role == h264::NalRole::Slice) {
      ++facts.hiddenPictureStarts;
    } else {
      ++facts.hiddenOpenings;
    }
  }
}

}  // namespace

StreamFacts AnalyseStream(const std::vector<RecordedSample>& samples) {
  StreamFacts facts;
  facts.samples = static_cast<int>(samples.size());
  std::vector<uint8_t> stream;
  std::vector<SampleSpan> spans;
  for (const RecordedSample& sample : samples) {
    if (sample.hasTime) facts.timeStamps = true;
    if (h264::SplitNalUnits(sample.bytes.data(), sample.bytes.size()).size() > 1) facts.severalNalUnitsPerSample = true;
    // Recorded before the bytes are appended, so the span is exactly where this sample will lie in
    // the joined stream.
    spans.push_back(SampleSpan{stream.size(), stream.size() + sample.bytes.size()});
    stream.insert(stream.end(), sample.bytes.begin(), sample.bytes.end());
  }
  const std::vector<h264::NalUnitSpan> units = h264::SplitNalUnits(stream.data(), stream.size());
  std::vector<size_t> unitSample(units.size());
  // A unit belongs to the sample holding its header byte, even if its start code began earlier.
  // With spans 0-100 and 100-150, a unit beginning at 98 with its header at 101 goes to the
  // second. Units ascend, so s only moves forward.
  for (size_t u = 0, s = 0; u < units.size(); ++u) {
    while (s + 1 < spans.size() && spans[s].end <= units[u].header) ++s;
    unitSample[u] = s;
  }

  // H.264's access units over the whole stream.
  std::vector<bool> beginsAccessUnit(units.size(), false);
  {
    // Access units and NAL units both ascend, so one forward walk matches them: a unit opens an
    // access unit when the two begin at the same offset.
    std::vector<h264::ByteSpan> accessUnits = h264::CutAccessUnits(stream.data(), stream.size());
    size_t a = 0;
    for (size_t u = 0; u < units.size(); ++u) {
      while (a < accessUnits.size() && accessUnits[a].begin < units[u].begin) ++a;
      beginsAccessUnit[u] = a < accessUnits.size() && accessUnits[a].begin == units[u].begin;
    }
  }

  PictureTracker pictures(facts);
  ParameterSetChanges changes(facts);
  h264::ParameterSetTable sets;
  bool sawSps = false, sawPps = false, sliceInAccessUnit = false;
  for (size_t u = 0; u < units.size(); ++u) {
    const h264::NalUnitSpan& nal = units[u];
    const uint8_t* unit = stream.data() + nal.header;
    const size_t size = nal.end - nal.header;
    const int type = h264::NalTypeOf(*unit);
    const size_t sampleBegin = spans[unitSample[u]].begin;
    // A start code that begins in an earlier sample counts as 3 bytes. If one sample ends in 00
    // and the next opens with 00 00 01, the joined stream shows four bytes, but this sample
    // brought three.
    AddSorted(facts.startCodeBytes, nal.begin < sampleBegin ? 3 : nal.startCodeBytes());
    ++facts.nalTypeCounts[static_cast<size_t>(type)];
    // Cleared before the switch, so that a slice which itself opens the access unit is still taken
    // as its first.
    if (beginsAccessUnit[u]) sliceInAccessUnit = false;
    switch (h264::RoleOfType(type)) {
      case h264::NalRole::ParameterSet:
        // The table must have the set before a later slice is parsed, since the layout of a slice
        // header depends on it.
        sets.Take(unit, size);
        changes.OnSet(unit, size);
        (type == h264::kNalSps ? sawSps : sawPps) = true;
        pictures.OnParameterSet(type);
        break;
      case h264::NalRole::Slice: {
        h264::SliceHeader slice = h264::ParseSliceHeader(unit, size, sets);
        pictures.OnSlice(slice, sets, changes.KnowsPps(slice.ppsId), !sliceInAccessUnit, samples[unitSample[u]]);
        sliceInAccessUnit = true;
        break;
      }
      default:
        break;
    }
  }
  pictures.Finish();
  facts.accessUnitDelimiters = facts.nalTypeCounts[h264::kNalDelimiter] > 0;
  facts.sei = facts.nalTypeCounts[h264::kNalSei] > 0;
  facts.prefixUnits = facts.nalTypeCounts[h264::kNalPrefix];
  facts.parameterSets = sawSps && sawPps;
  CompareWithTheLibrary(facts, units, stream.data(), beginsAccessUnit,
                        ReadAsTheLibrary(stream, spans, units, unitSample));
  return facts;
}

}  // namespace norvdiag

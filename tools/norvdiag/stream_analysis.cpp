#include "tools/norvdiag/stream_analysis.h"

#include <algorithm>

#include "tools/norvdiag/nal_units.h"

namespace norvdiag {

namespace {

// Follows the pictures in decoding order, from their first slices.
class PictureTracker {
 public:
  explicit PictureTracker(StreamFacts& facts) : facts_(facts) {}

  void OnParameterSet(int type) {
    if (type == kNalSps) spsSincePicture_ = true;
    if (type == kNalPps) ppsSincePicture_ = true;
  }

  void OnSlice(const NalUnit& nal, const SliceFields& slice, const SequenceFields& sequence,
               const RecordedSample& sample) {
    if (slice.valid && IsBSlice(slice)) facts_.bSlices = true;
    bool startsPicture = !slice.valid || slice.firstMbInSlice == 0 || facts_.pictures == 0;
    if (!startsPicture) {
      ++slicesInPicture_;
      facts_.slicesPerPicture = std::max(facts_.slicesPerPicture, slicesInPicture_);
      return;
    }
    slicesInPicture_ = 1;
    facts_.slicesPerPicture = std::max(facts_.slicesPerPicture, 1);
    int index = facts_.pictures++;
    facts_.latencyPictures = std::max(facts_.latencyPictures, sample.picturesSent - (index + 1));
    if (nal.type == kNalIdrSlice) OnIdr(index, sample.syncPoint);
    OnOrder(nal.type == kNalIdrSlice, slice, sequence, sample);
    spsSincePicture_ = ppsSincePicture_ = false;
  }

 private:
  void OnIdr(int index, bool syncPoint) {
    if (++facts_.idrPictures == 2) facts_.idrInterval = index - firstIdr_;
    if (facts_.idrPictures == 1) {
      firstIdr_ = index;
      facts_.parameterSetsBeforeIdr = true;
      facts_.ppsBeforeIdr = true;
      facts_.syncPointsOnIdr = true;
    }
    if (!syncPoint) facts_.syncPointsOnIdr = false;
    if (!(spsSincePicture_ && ppsSincePicture_)) facts_.parameterSetsBeforeIdr = false;
    if (!ppsSincePicture_) facts_.ppsBeforeIdr = false;
  }

  // A picture that comes out before one it follows in display order shows
  // reordering, by its POC (type 0) or by its time stamp.
  void OnOrder(bool idr, const SliceFields& slice, const SequenceFields& sequence, const RecordedSample& sample) {
    if (idr) {
      lastPoc_ = 0;
      pocMsb_ = 0;
      lastLsb_ = 0;
    } else if (sequence.valid && sequence.picOrderCntType == 0 && slice.valid) {
      int64_t maxLsb = int64_t{1} << sequence.log2MaxPocLsb;
      int64_t lsb = slice.pocLsb;
      if (lsb < lastLsb_ && lastLsb_ - lsb >= maxLsb / 2)
        pocMsb_ += maxLsb;
      else if (lsb > lastLsb_ && lsb - lastLsb_ > maxLsb / 2)
        pocMsb_ -= maxLsb;
      int64_t poc = pocMsb_ + lsb;
      if (poc < lastPoc_) facts_.reordered = true;
      lastPoc_ = std::max(lastPoc_, poc);
      lastLsb_ = lsb;
    }
    if (sample.hasTime) {
      if (sawTime_ && sample.start < lastStart_) facts_.reordered = true;
      lastStart_ = std::max(lastStart_, sample.start);
      sawTime_ = true;
    }
  }

  StreamFacts& facts_;
  int slicesInPicture_ = 0;
  int firstIdr_ = 0;
  bool spsSincePicture_ = false;
  bool ppsSincePicture_ = false;
  // The highest POC since the last IDR picture, not that of the previous picture.
  int64_t lastPoc_ = 0;
  int64_t pocMsb_ = 0;
  int64_t lastLsb_ = 0;
  bool sawTime_ = false;
  int64_t lastStart_ = 0;
};

// Follows the samples as the library's splitter takes them, for the units it
// cannot see on their own and the samples that continue nothing.
class LibraryView {
 public:
  explicit LibraryView(StreamFacts& facts) : facts_(facts) {}

  // The index of the sample's first unit that the library takes as part of
  // the unit before it; units.size() when it sees every unit on its own.
  size_t OnSample(const RecordedSample& sample, const std::vector<NalUnit>& units) {
    if (sample.bytes.empty()) return units.size();
    if (!StartCodeInFirstTenBytes(sample.bytes.data(), sample.bytes.size())) {
      ++facts_.samplesWithoutStartCode;
      if (!frameBegun_) facts_.leadingSampleWithoutStartCode = true;
      frameBegun_ = true;
      return 0;
    }
    // A sample that begins with a slice is taken whole, as that slice.
    const bool takenWhole = !units.empty() && units[0].type >= 1 && units[0].type <= 5;
    return takenWhole ? 1 : units.size();
  }

  void OnUnit(const NalUnit& nal, bool hidden) {
    const UnitRole role = RoleOf(nal);
    if (role != UnitRole::ParameterSet) frameBegun_ = true;
    if (!hidden) return;
    if (role == UnitRole::ParameterSet) ++facts_.hiddenParameterSets;
    if (role == UnitRole::Opening) ++facts_.hiddenOpenings;
    if (role == UnitRole::PictureStart) ++facts_.hiddenPictureStarts;
  }

 private:
  StreamFacts& facts_;
  bool frameBegun_ = false;
};

void NoteStartCode(StreamFacts& facts, int bytes) {
  if (std::find(facts.startCodeBytes.begin(), facts.startCodeBytes.end(), bytes) == facts.startCodeBytes.end()) {
    facts.startCodeBytes.push_back(bytes);
    std::sort(facts.startCodeBytes.begin(), facts.startCodeBytes.end());
  }
}

}  // namespace

StreamFacts AnalyseStream(const std::vector<RecordedSample>& samples) {
  StreamFacts facts;
  facts.samples = static_cast<int>(samples.size());
  PictureTracker pictures(facts);
  LibraryView library(facts);
  SequenceFields sequence;
  bool sawSps = false, sawPps = false;
  for (const RecordedSample& sample : samples) {
    if (sample.hasTime) facts.timeStamps = true;
    std::vector<NalUnit> units = SplitNalUnits(sample.bytes.data(), sample.bytes.size());
    if (units.size() > 1) facts.severalNalUnitsPerSample = true;
    const size_t firstHidden = library.OnSample(sample, units);
    for (size_t i = 0; i < units.size(); ++i) {
      const NalUnit& nal = units[i];
      library.OnUnit(nal, i >= firstHidden);
      NoteStartCode(facts, nal.startCodeBytes);
      switch (nal.type) {
        case kNalSps:
          sequence = ParseSequenceFields(nal);
          sawSps = true;
          pictures.OnParameterSet(nal.type);
          break;
        case kNalPps:
          sawPps = true;
          pictures.OnParameterSet(nal.type);
          break;
        case kNalDelimiter:
          facts.accessUnitDelimiters = true;
          break;
        case kNalSei:
          facts.sei = true;
          break;
        case kNalSlice:
        case kNalIdrSlice:
          pictures.OnSlice(nal, ParseSliceFields(nal, sequence), sequence, sample);
          break;
        default:
          break;
      }
    }
  }
  facts.parameterSets = sawSps && sawPps;
  return facts;
}

}  // namespace norvdiag

/*
 * Collects per-sample facts in decoding order and later writes them as the track's tables. Add
 * compresses as it goes: equal time steps and offsets become runs, and adjoining samples share a
 * chunk. A sample's length is known when the next one arrives, so the last sample is completed
 * from its own duration in Timing and AppendTimes. Both are const and can be called before more
 * samples are added.
 */
#include "tools/mp4/sample_tables.h"

#include <algorithm>

namespace mp4 {

namespace {

template <typename Value>
void AddToRun(std::vector<std::pair<uint32_t, Value>>& runs, Value value) {
  // Steps of 40, 40 and 41 become the runs (2, 40) and (1, 41).
  if (!runs.empty() && runs.back().second == value) {
    ++runs.back().first;
  } else {
    runs.emplace_back(1, value);
  }
}

}  // namespace

void SampleTables::Add(const TableSample& sample) {
  if (sizes_.empty()) {
    firstDts_ = sample.dts;
    earliestPts_ = sample.pts;
    presentationEnd_ = sample.pts;
  } else {
    // The previous sample lasts until this one is decoded.
    AddToRun(deltas_, static_cast<uint32_t>(sample.dts - lastDts_));
    // The previous sample ends one decoding step after its pts. The maximum is needed because the
    // sample decoded last need not be the one shown last.
    presentationEnd_ = std::max(presentationEnd_, lastPts_ + (sample.dts - lastDts_));
    earliestPts_ = std::min(earliestPts_, sample.pts);
  }
  AddToRun(offsets_, static_cast<int32_t>(sample.pts - sample.dts));
  latestDecoding_ = std::max(latestDecoding_, sample.dts - sample.pts);
  sizes_.push_back(sample.size);
  // The size was pushed just before, so the count is already this sample's number, from 1.
  if (sample.key) keys_.push_back(static_cast<uint32_t>(sizes_.size()));
  // Samples in a chunk are found by adding up sizes, so a gap in the file must start a new chunk,
  // as does a full one.
  if (chunkOffsets_.empty() || chunkSamples_.back() == kSamplesPerChunk || sample.offset != lastEnd_) {
    chunkOffsets_.push_back(sample.offset);
    chunkSamples_.push_back(0);
  }
  ++chunkSamples_.back();
  lastEnd_ = sample.offset + sample.size;
  lastDts_ = sample.dts;
  lastPts_ = sample.pts;
  lastDuration_ = sample.duration;
}

TrackTiming SampleTables::Timing() const {
  TrackTiming timing;
  if (sizes_.empty()) return timing;
  // Decoding times 0, 40, 80 with pts 0, 80, 40 and a last duration of 40 give ends of 40, 120 and
  // 80: the presentation ends at 120.
  const int64_t end = std::max(presentationEnd_, lastPts_ + int64_t{lastDuration_});
  timing.mediaDuration = static_cast<uint64_t>(lastDts_ - firstDts_) + lastDuration_;
  timing.presentationDuration = static_cast<uint64_t>(end - earliestPts_);
  timing.compositionShift = latestDecoding_;
  // In that example the third sample is decoded 40 after its pts, so the shift is 40 and the
  // presentation starts at 0 - 0 + 40 = 40. It is never negative: the shift lifts each pts to its
  // dts at least.
  timing.presentationStart = earliestPts_ - firstDts_ + timing.compositionShift;
  return timing;
}

void SampleTables::AppendTo(BoxBuffer& stbl) const {
  AppendTimes(stbl, Timing());
  if (keys_.size() != sizes_.size()) {  // without the box every sample is a key sample
    const size_t stss = stbl.OpenFull("stss", 0, 0);
    stbl.U32(static_cast<uint32_t>(keys_.size()));
    for (uint32_t key : keys_) stbl.U32(key);
    stbl.Close(stss);
  }
  const size_t stsz = stbl.OpenFull("stsz", 0, 0);
  stbl.U32(0);  // sizes differ: one entry each
  stbl.U32(count());
  for (uint32_t size : sizes_) stbl.U32(size);
  stbl.Close(stsz);
  AppendChunks(stbl);
}

void SampleTables::AppendTimes(BoxBuffer& stbl, const TrackTiming& timing) const {
  // Works on a copy, so the closing step does not stay in the tables.
  std::vector<std::pair<uint32_t, uint32_t>> deltas = deltas_;
  if (!sizes_.empty()) AddToRun(deltas, lastDuration_);
  const size_t stts = stbl.OpenFull("stts", 0, 0);
  stbl.U32(static_cast<uint32_t>(deltas.size()));
  for (const auto& run : deltas) stbl.U32(run.first), stbl.U32(run.second);
  stbl.Close(stts);

  const int64_t shift = timing.compositionShift;
  // With no shift and all offsets zero, samples are shown when decoded and the box can be left
  // out.
  const bool needed =
      shift != 0 || std::any_of(offsets_.begin(), offsets_.end(), [](const auto& run) { return run.second != 0; });
  if (!needed) return;
  const size_t ctts = stbl.OpenFull("ctts", 0, 0);
  stbl.U32(static_cast<uint32_t>(offsets_.size()));
  // Offsets 0, 40 and -40 with a shift of 40 are written as 40, 80 and 0. Both terms are below
  // 2^30, so the sum fits.
  for (const auto& run : offsets_) stbl.U32(run.first), stbl.U32(static_cast<uint32_t>(run.second + shift));
  stbl.Close(ctts);
}

void SampleTables::AppendChunks(BoxBuffer& stbl) const {
  const size_t stsc = stbl.OpenFull("stsc", 0, 0);
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // (first chunk from 1, samples per chunk)
  for (size_t i = 0; i < chunkSamples_.size(); ++i) {
    // A row holds until the next row's first chunk: 40 adjoining samples make chunks of 16, 16 and
    // 8, and the rows (1, 16) and (3, 8).
    if (runs.empty() || runs.back().second != chunkSamples_[i]) {
      runs.emplace_back(static_cast<uint32_t>(i + 1), chunkSamples_[i]);
    }
  }
  stbl.U32(static_cast<uint32_t>(runs.size()));
  // The closing 1 names the sample description, of which the track has one.
  for (const auto& run : runs) stbl.U32(run.first), stbl.U32(run.second), stbl.U32(1);
  stbl.Close(stsc);
  AppendChunkOffsets(stbl, chunkOffsets_);
}

void AppendChunkOffsets(BoxBuffer& out, const std::vector<uint64_t>& offsets) {
  // One offset past 32 bits widens the whole table, as the box type covers all its entries.
  const bool wide = !offsets.empty() && *std::max_element(offsets.begin(), offsets.end()) > UINT32_MAX;
  const size_t box = out.OpenFull(wide ? "co64" : "stco", 0, 0);
  out.U32(static_cast<uint32_t>(offsets.size()));
  for (uint64_t offset : offsets) {
    if (wide) {
      out.U64(offset);
    } else {
      out.U32(static_cast<uint32_t>(offset));
    }
  }
  out.Close(box);
}

}  // namespace mp4

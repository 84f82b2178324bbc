// The sample tables of one video track, kept as samples come in decoding
// order and written out as the boxes of its 'stbl' after the sample
// description: times (stts), composition offsets (ctts), key samples
// (stss), sizes (stsz), chunks (stsc) and where they lie (stco or co64).
// Only these tables stay in memory, a few bytes per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/mp4/box_buffer.h"

namespace mp4 {

// How far a sample's presentation may lie from its decoding, in the track's
// ticks: within this, every composition offset fits the table's 32 bits.
constexpr int64_t kMaxCompositionOffset = int64_t{1} << 30;

// Consecutive samples share a chunk up to this many; fewer chunks keep the
// offset table short, and players read by sample anyway.
constexpr uint32_t kSamplesPerChunk = 16;

struct TableSample {
  uint64_t offset;  // of its first byte in the file
  uint32_t size;
  int64_t dts;  // greater than the previous sample's, by at most UINT32_MAX
  int64_t pts;  // within kMaxCompositionOffset of dts
  uint32_t duration;
  bool key;
};

// The track's times in its ticks, from the tables.
struct TrackTiming {
  uint64_t mediaDuration = 0;         // of all samples in decoding order
  uint64_t presentationDuration = 0;  // from the earliest presentation to the end of the last
  // Where the presentation begins on the media's timeline, whose zero is the
  // first sample's decoding: the edit list's media_time.
  int64_t presentationStart = 0;
  // Added to every composition offset so that none is below zero (version 0
  // of the table, which every player reads): the most any sample's decoding
  // comes after its presentation. Decoding times, as a reader derives them
  // from the edit list, then come that much earlier.
  int64_t compositionShift = 0;
};

class SampleTables {
 public:
  void Add(const TableSample& sample);
  uint32_t count() const { return static_cast<uint32_t>(sizes_.size()); }
  TrackTiming Timing() const;
  // Every box of the 'stbl' after its 'stsd'.
  void AppendTo(BoxBuffer& stbl) const;

 private:
  void AppendTimes(BoxBuffer& stbl, const TrackTiming& timing) const;
  void AppendChunks(BoxBuffer& stbl) const;

  std::vector<uint32_t> sizes_;
  std::vector<std::pair<uint32_t, uint32_t>> deltas_;  // runs of (count, decode-time delta), all but the last sample
  std::vector<std::pair<uint32_t, int32_t>> offsets_;  // runs of (count, pts - dts)
  std::vector<uint32_t> keys_;                         // sample numbers from 1
  std::vector<uint64_t> chunkOffsets_;
  std::vector<uint32_t> chunkSamples_;
  int64_t firstDts_ = 0;
  int64_t lastDts_ = 0;
  int64_t lastPts_ = 0;
  uint32_t lastDuration_ = 0;
  uint64_t lastEnd_ = 0;  // the file offset after the last sample
  int64_t earliestPts_ = 0;
  int64_t latestDecoding_ = 0;   // the most dts - pts of any sample, 0 at least
  int64_t presentationEnd_ = 0;  // of all samples but the last
};

// stco, or co64 when an offset does not fit in 32 bits.
void AppendChunkOffsets(BoxBuffer& out, const std::vector<uint64_t>& offsets);

}  // namespace mp4

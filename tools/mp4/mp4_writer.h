// An MP4 file (ISO BMFF) of one H.264 track, written as the access units
// come: the samples go to the sink at once, behind the file type box and
// the media data header; only the sample tables stay in memory, and the
// movie box with them follows the samples at the end. The sink must let the
// writer go back to fill in the media data's size.
//
// Times are in the track's ticks. A player shows the earliest pts at time
// 0 (the edit list says so), and every other as far after it as given.
// Decoding times keep their distances; where a unit's dts comes after its
// pts (a host that left out the reorder delay), all of them come earlier by
// the most it does, so that every composition offset is at least zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/mp4/byte_sink.h"
#include "tools/mp4/sample_tables.h"
#include "tools/mp4/sample_units.h"
#include "tools/mp4/video_track.h"

namespace mp4 {

enum class WriteStatus {
  Ok,
  OutOfOrder,               // Begin twice, or Add or Finish before Begin or after Finish
  BadTrack,                 // the VideoTrack cannot be written as it is
  NotAnnexB,                // the unit's bytes hold no NAL unit behind a start code
  DecodeTimeNotIncreasing,  // dts not above the previous unit's
  TimeOutOfRange,           // a time too far from the others for the file's fields
  SampleTooLarge,           // more than 4 GiB in one sample
  TooManySamples,           // the writer's limit is reached
  SinkFailed,               // the sink refused bytes: the file is broken, and so is every later call
};

const char* WriteStatusText(WriteStatus status);

// One access unit in decoding order.
struct AccessUnit {
  const uint8_t* annexB;  // its NAL units, each behind a start code
  size_t size;
  int64_t pts;  // presentation time, within 2^30 ticks of dts
  int64_t dts;  // decoding time, above the previous unit's by at most 2^32 - 1
  // How long it is shown; the file keeps this for the last unit only, as
  // each other one lasts until the next is decoded.
  uint32_t duration;
  bool key;  // a picture a player can start decoding at (an IDR picture)
};

// The default limit on samples, a month at 50 pictures a second: with it,
// even a movie box whose every sample has a run of its own stays below the
// 4 GiB its 32-bit size can state.
constexpr uint32_t kMaxSamples = 1u << 27;

class Mp4Writer {
 public:
  explicit Mp4Writer(ByteSink& sink, uint32_t maxSamples = kMaxSamples) : sink_(sink), maxSamples_(maxSamples) {}
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Writes the file's head. The track is kept for Finish.
  WriteStatus Begin(const VideoTrack& track);
  // Writes one sample. A unit refused for what it is (its bytes or times)
  // leaves the file as it was, and the writer goes on.
  WriteStatus Add(const AccessUnit& unit);
  // Fills in the media data's size and writes the movie box; the file is
  // then complete.
  WriteStatus Finish();

  uint32_t samples() const { return tables_.count(); }
  uint64_t bytes() const { return position_; }

 private:
  enum class State { Idle, Writing, Finished, Broken };

  WriteStatus CheckTimes(const AccessUnit& unit) const;
  bool Put(const uint8_t* data, size_t n);

  ByteSink& sink_;
  const uint32_t maxSamples_;
  State state_ = State::Idle;
  VideoTrack track_;
  SampleTables tables_;
  std::vector<UnitBytes> units_;  // of the unit being written, kept for its capacity
  uint64_t position_ = 0;         // bytes written so far
  uint64_t mediaDataAt_ = 0;      // where the media data header lies
  int64_t lastDts_ = 0;
};

}  // namespace mp4

/*
 * Drives one file from head to movie box through a small state machine: Begin, then Add for each
 * access unit, then Finish. Samples go straight to the sink, while position_ tracks the file
 * offset that each table entry records. A unit is checked in full before its first byte is
 * written, so a refusal costs nothing. A failed sink write is final, because the file may then
 * hold part of a sample; the state turns Broken and later calls of the three report SinkFailed.
 */
#include "tools/mp4/mp4_writer.h"

#include "tools/mp4/box_buffer.h"
#include "tools/mp4/file_layout.h"
#include "tools/mp4/movie_box.h"

namespace mp4 {

namespace {

// Far enough from the ends of int64 that no sum or difference of two times
// overflows.
constexpr int64_t kMaxTime = int64_t{1} << 60;

bool WithinOf(int64_t a, int64_t b, int64_t reach) { return a - b < reach && b - a < reach; }

// The record's fixed head is 6 bytes before its first set; lengthSizeMinusOne
// must say 4, as the samples are written with four-byte lengths.
bool WritableTrack(const VideoTrack& track) {
  const std::vector<uint8_t>& record = track.decoderConfiguration;
  // An aspect of 0:0 passes as unknown; 4:0 is neither known nor unknown and is refused.
  const bool aspectKnown = track.aspectNum != 0 && track.aspectDen != 0;
  const bool aspectUnknown = track.aspectNum == 0 && track.aspectDen == 0;
  return record.size() >= 7 && record[0] == 1 && (record[4] & 0x03) == kUnitLengthBytes - 1 && track.width >= 1 &&
         track.width <= 0xFFFF && track.height >= 1 && track.height <= 0xFFFF && track.timescale != 0 &&
         (aspectKnown || aspectUnknown);
}

}  // namespace

const char* WriteStatusText(WriteStatus status) {
  switch (status) {
    case WriteStatus::Ok:
      return "written";
    case WriteStatus::OutOfOrder:
      return "the MP4 writer was called out of order";
    case WriteStatus::BadTrack:
      return "the track cannot be described: no avcC with four-byte lengths, a size beyond 1 to 65535, no "
             "timescale, or half a pixel aspect";
    case WriteStatus::NotAnnexB:
      return "the access unit holds no NAL unit behind a start code";
    case WriteStatus::DecodeTimeNotIncreasing:
      return "the access unit's decoding time is not after the previous one's";
    case WriteStatus::TimeOutOfRange:
      return "the access unit's times are too far from the others for the file";
    case WriteStatus::SampleTooLarge:
      return "the access unit is larger than 4 GiB";
    case WriteStatus::TooManySamples:
      return "the file holds as many samples as the writer takes";
    case WriteStatus::SinkFailed:
      return "the MP4 file could not be written";
  }
  return "unknown";
}

bool Mp4Writer::Put(const uint8_t* data, size_t n) {
  // After a failure the sink may have taken some of the bytes, so position_ could no longer be
  // trusted as an offset.
  if (!sink_.Write(data, n)) {
    state_ = State::Broken;
    return false;
  }
  position_ += n;
  return true;
}

WriteStatus Mp4Writer::Begin(const VideoTrack& track) {
  if (state_ == State::Broken) return WriteStatus::SinkFailed;
  if (state_ != State::Idle) return WriteStatus::OutOfOrder;
  // A refused track leaves the state Idle, so Begin may be called again with a better one.
  if (!WritableTrack(track)) return WriteStatus::BadTrack;
  track_ = track;
  BoxBuffer head;
  AppendFileType(head);
  mediaDataAt_ = head.bytes().size();
  // Holds the place until Finish knows the size. With a 32-byte type box the header takes bytes 32
  // to 47, and the first sample starts at 48.
  const auto mediaData = MediaDataHeader(0);
  head.Bytes(mediaData.data(), mediaData.size());
  if (!Put(head.bytes().data(), head.bytes().size())) return WriteStatus::SinkFailed;
  state_ = State::Writing;
  return WriteStatus::Ok;
}

WriteStatus Mp4Writer::CheckTimes(const AccessUnit& unit) const {
  // This comes first because the differences taken below must fit in int64.
  if (!WithinOf(unit.pts, 0, kMaxTime) || !WithinOf(unit.dts, 0, kMaxTime)) return WriteStatus::TimeOutOfRange;
  const bool first = tables_.count() == 0;
  if (!first && unit.dts <= lastDts_) return WriteStatus::DecodeTimeNotIncreasing;
  // The tables store the step between two decoding times in 32 bits; a longer gap would be cut.
  if (!first && unit.dts - lastDts_ > int64_t{UINT32_MAX}) return WriteStatus::TimeOutOfRange;
  if (!WithinOf(unit.pts, unit.dts, kMaxCompositionOffset)) return WriteStatus::TimeOutOfRange;
  return WriteStatus::Ok;
}

WriteStatus Mp4Writer::Add(const AccessUnit& unit) {
  if (state_ == State::Broken) return WriteStatus::SinkFailed;
  if (state_ != State::Writing) return WriteStatus::OutOfOrder;
  if (tables_.count() >= maxSamples_) return WriteStatus::TooManySamples;
  const WriteStatus times = CheckTimes(unit);
  if (times != WriteStatus::Ok) return times;
  if (unit.annexB == nullptr || !FindSampleUnits(unit.annexB, unit.size, units_)) return WriteStatus::NotAnnexB;
  // The sum includes the length prefixes. Once it fits in 32 bits, so does the length of each
  // unit, which the cast in the loop needs.
  const uint64_t size = SampleSize(units_);
  if (size > UINT32_MAX) return WriteStatus::SampleTooLarge;

  // Taken before the loop, as Put moves position_ on.
  const uint64_t offset = position_;
  for (const UnitBytes& nal : units_) {
    const uint32_t length = static_cast<uint32_t>(nal.end - nal.begin);
    // The length goes out with its high byte first: a unit of 4660 bytes (0x1234) gets 00 00 12
    // 34.
    const uint8_t prefix[kUnitLengthBytes] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                              static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    if (!Put(prefix, sizeof prefix) || !Put(unit.annexB + nal.begin, length)) return WriteStatus::SinkFailed;
  }
  // Time and tables change after the whole sample is out, so they describe complete samples alone.
  lastDts_ = unit.dts;
  tables_.Add(TableSample{offset, static_cast<uint32_t>(size), unit.dts, unit.pts, unit.duration, unit.key});
  return WriteStatus::Ok;
}

WriteStatus Mp4Writer::Finish() {
  if (state_ == State::Broken) return WriteStatus::SinkFailed;
  if (state_ != State::Writing) return WriteStatus::OutOfOrder;
  // Must be worked out before the movie box is written, since Put would add that box to position_
  // and so to the payload. With the header at 32 and 1048 bytes written, the payload is 1048 - 32
  // - 16 = 1000.
  const auto mediaData = MediaDataHeader(position_ - mediaDataAt_ - kMediaDataHeaderBytes);
  // This overwrites bytes already counted, so position_ stays. The sink has to return to the end
  // afterwards, or the movie box would land on the samples.
  if (!sink_.WriteAt(mediaDataAt_, mediaData.data(), mediaData.size())) {
    state_ = State::Broken;
    return WriteStatus::SinkFailed;
  }
  BoxBuffer movie;
  AppendMovie(movie, track_, tables_);
  if (!Put(movie.bytes().data(), movie.bytes().size())) return WriteStatus::SinkFailed;
  state_ = State::Finished;
  return WriteStatus::Ok;
}

}  // namespace mp4

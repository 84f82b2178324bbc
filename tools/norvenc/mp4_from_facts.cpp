/*
 * Maps what the session and each received unit report onto the structures the MP4 writer takes,
 * keeping no state. Track and samples need the same Mp4Timing, because sample times count in the
 * track's timescale.
 */
#include "tools/norvenc/mp4_from_facts.h"

Mp4Timing TimingOfFrameRate(int32_t num, int32_t den) {
  Mp4Timing timing;
  // At 30000/1001 this gives 30000 ticks a second and 1001 ticks a picture; a negative num would
  // wrap in the cast.
  timing.timescale = static_cast<uint32_t>(num);
  timing.frameDuration = den;
  return timing;
}

mp4::VideoTrack TrackOfSession(const std::vector<uint8_t>& avcC, const NorvSessionFacts& session, int32_t inputWidth,
                               int32_t inputHeight, const Mp4Timing& timing, int32_t aspectNum, int32_t aspectDen) {
  mp4::VideoTrack track;
  track.decoderConfiguration = avcC;
  // Width and height switch source together, so a half-known size never mixes the session's figure
  // with the input's.
  const bool sizeKnown = session.width > 0 && session.height > 0;
  track.width = static_cast<uint32_t>(sizeKnown ? session.width : inputWidth);
  track.height = static_cast<uint32_t>(sizeKnown ? session.height : inputHeight);
  track.timescale = timing.timescale;
  if (aspectNum > 0 && aspectDen > 0) {
    track.aspectNum = static_cast<uint32_t>(aspectNum);
    track.aspectDen = static_cast<uint32_t>(aspectDen);
  }
  return track;
}

mp4::AccessUnit SampleOfFrame(const uint8_t* bytes, const NorvFrameFacts& facts, const Mp4Timing& timing) {
  // The facts' duration is the one the session was opened with; a value the
  // file cannot hold falls back to it.
  const bool durationFits = facts.duration > 0 && facts.duration <= int64_t{UINT32_MAX};
  // Only the duration has a fallback; pts and dts pass through unchanged.
  return mp4::AccessUnit{bytes,
                         facts.length,
                         facts.pts,
                         facts.dts,
                         static_cast<uint32_t>(durationFits ? facts.duration : timing.frameDuration),
                         (facts.flags & NORV_FRAME_KEY) != 0};
}

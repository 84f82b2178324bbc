// What the second interface's facts become in norvenc's MP4 file: the
// track's time base from the input's frame rate, the track from the session
// facts and the avcC, and each access unit's sample from its frame facts.
// Pure code, in both trees.
#pragma once

#include <cstdint>
#include <vector>

#include "norvane.h"
#include "tools/mp4/mp4_writer.h"
#include "tools/mp4/video_track.h"

// The track's ticks: num ticks a second and den ticks a picture, so that
// every picture's time is a whole number of ticks at any frame rate
// (30000/1001 too). Input picture n is handed over at hostTime n * den.
struct Mp4Timing {
  uint32_t timescale = 0;
  int64_t frameDuration = 0;
};

// A frame rate of num / den pictures a second, both above 0.
Mp4Timing TimingOfFrameRate(int32_t num, int32_t den);

// The host time of input picture n, counted from 0.
inline int64_t HostTimeOfPicture(uint64_t n, const Mp4Timing& timing) {
  return static_cast<int64_t>(n) * timing.frameDuration;
}

// The track: the session's avcC; the picture size its SPS states, or the
// input's while the facts know none; the pixel aspect as the input gives it
// (unknown unless both terms are).
mp4::VideoTrack TrackOfSession(const std::vector<uint8_t>& avcC, const NorvSessionFacts& session, int32_t inputWidth,
                               int32_t inputHeight, const Mp4Timing& timing, int32_t aspectNum, int32_t aspectDen);

// The sample of one access unit that receive delivered into `bytes`.
mp4::AccessUnit SampleOfFrame(const uint8_t* bytes, const NorvFrameFacts& facts, const Mp4Timing& timing);

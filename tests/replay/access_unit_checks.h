// What the replay tests check of the frames a host received against the
// access units the encoder's stream held (tests/replay, and the bridge's
// large units in tests/bridge).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/replay/real_streams.h"
#include "tests/session/host_session.h"

// The SPS and PPS of units (sets true), or all the others.
std::vector<Unit> Only(const std::vector<Unit>& units, bool sets);
bool HasIdrSlice(const std::vector<Unit>& units);
// The units' types, for a failure's message.
std::string Describe(const std::vector<Unit>& units);

// Frame i is access unit i: its other units as they were, and as its header
// (after a leading delimiter) the access unit's own sets, or for an IDR
// without any, when the sets go in the stream, the latest SPS and PPS. Each
// of these streams has one PPS in force at a time.
testing::AssertionResult FramesAreTheAccessUnits(const std::vector<DeliveredFrame>& frames,
                                                 const std::vector<Bytes>& truth, bool globalHeaders);

// ffmpeg's decoding of FILE.h264 into FILE.yuv: its exit code, and what it
// said, with the addresses of its contexts left out and every number as #.
int DecodeWithFfmpeg(const std::string& file, std::string& said);

// The stream decodes to the original's pictures, ffmpeg saying what it says
// of the original.
testing::AssertionResult DecodesAsTheOriginal(const Bytes& whole, const RealStream& stream, const std::string& name);

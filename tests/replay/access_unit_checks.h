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

/*
 * Checks the layout and the initial contents of the process-wide session record, by member offsets
 * and by reading the globals directly.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "api/graph_handles.h"
#include "api/session_record.h"

// The head's offsets are checked at compile time; here, what follows it.
TEST(SessionRecord, SplitterMembersFollowTheSharedHeadInOrder) {
  EncoderSession& s = encoderSession;
  auto at = [&](const void* p) { return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(&s); };
  const uintptr_t order[] = {at(&s.graph),     at(&s.pendingFrame),     at(&s.pendingSets),   at(&s.sps),
                             at(&s.pps),       at(&s.lastSampleLength), at(&s.prependHeader), at(&s.frames),
                             at(&s.globalSps), at(&s.globalPps)};
  EXPECT_EQ(order[0], 0xDCu);
  // The graph pointer takes four bytes at 0xDC, so the next member can start at 0xE0 at the
  // earliest; padding may push it further.
  EXPECT_GE(order[1], 0xE0u);
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) EXPECT_LT(order[i - 1], order[i]) << i;
}

// Nothing is reset first, so this holds only while no earlier test in the same process has changed
// these globals.
TEST(SessionRecord, StartsZeroedWithEmptyStringsAndQueue) {
  const EncoderSession& s = encoderSession;
  EXPECT_EQ(s.frameSize, 0);
  EXPECT_EQ(s.frameMapping, nullptr);
  EXPECT_EQ(s.graph, nullptr);
  EXPECT_TRUE(s.pendingFrame.empty());
  EXPECT_TRUE(s.globalSps.empty());
  EXPECT_TRUE(s.frames.empty());
  EXPECT_EQ(graphHandles.graphBuilder, nullptr);
  EXPECT_EQ(graphHandles.sourceModule, nullptr);
  EXPECT_EQ(comInitialized, 0);
  EXPECT_EQ(manualMode, 0);
  EXPECT_EQ(graphRunning, 0);
}

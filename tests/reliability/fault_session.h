// The library's routines linked into the test program, driven the way a host
// drives them, with what fault tests need around a session: a clean run that
// must decode bit-exact, and the process's figures before and after.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "norvane.h"
#include "tests/reliability/process_figures.h"
#include "tests/reliability/reliability_support.h"
#include "tests/session/host_session.h"
#include "tests/support/log_file.h"

class FaultTest : public testing::Test {
 protected:
  // Runs one session first, so that what a process opens once (the log file,
  // COM's registry keys, the modules) is open before the baseline.
  void SetUp() override;

  // Opens a session, encodes the clip, ends the stream and closes, writing
  // the stream to name.h264; every frame must come out.
  testing::AssertionResult EncodeClip(const Clip& clip, bool globalHeaders, const std::string& name);
  // The same, and the stream must decode to exactly the clip.
  testing::AssertionResult CleanSession(const Clip& clip, bool globalHeaders, const std::string& name);
  // Nothing more held than at the baseline, but what Wine keeps for the
  // filter graphs made since. Before any decoding: Wine keeps handles of the
  // Unix programs it starts.
  void ExpectNothingLeft(int graphsMade);
  // Lines of norv.log at a level, in order.
  std::vector<std::string> Logged(const std::string& level);

  EncoderOps ops{};
  Clip clip = MovingPattern(64, 48, 10);
  int handlesPerGraph = 0;
  ProcessFigures baseline;
};

// True when the channel's three named objects of this process exist.
bool ChannelObjectsExist();

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "api/operations.h"
#include "pellmark.h"
#include "tests/support/log_file.h"

// Before any session opening nothing is queued or known; the calls answer so.
TEST(RetrievalBeforeAnyOpening, AnswersNothingKnown) {
  SetLogfile("norv.log");
  SetLogLevel(kLogDebug);
  // The comparison at the end covers the whole file, so earlier lines have to go.
  TruncateLogFile();
  std::vector<uint8_t> buffer(16);
  uint32_t length = 16;
  // A marker value: finding -7 afterwards shows that the call left the flag unwritten.
  int32_t hasHeader = -7;
  EXPECT_EQ(NORVGetEncodedFrame(nullptr, buffer.data(), &length, &hasHeader), NORV_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(hasHeader, -7);
  // length carries the capacity in and the byte count out, so it is set again for each call.
  length = 16;
  EXPECT_EQ(NORVGetSPSPPS(nullptr, buffer.data(), &length), NORV_OK);
  EXPECT_EQ(length, 0u);
  std::vector<std::string> texts;
  for (const LogEntry& e : ReadLogFile()) texts.push_back(e.text);
  std::vector<std::string> expected{"Entry of NORVGetEncodedFrame", "Have not got any encoded data, so return NULL",
                                    "Exit of NORVGetEncodedFrame",  "Entry of NORVGetSPSPPS",
                                    "Have not got PSP PPS",         "Exit of NORVGetSPSPPS"};
  EXPECT_EQ(texts, expected);
}

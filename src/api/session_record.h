// A session's record: the head that Framewell.dll reads in place
// (contracts/session_head.h), then the splitter's members. Plain data: the
// session that uses it (api/session.h) owns what its handle fields name.
#pragma once

#include <cstdint>

#include "session_head.h"
#include "stream/splitter_state.h"

struct EncoderSession : SessionRecordHead, SplitterState {};

// A record whose queueLock is ready for the record's whole life, so that
// every routine may take it whether or not a session is open, and no opening
// initialises it again while the streaming thread of an earlier one might
// hold it.
struct LockedRecord {
  LockedRecord() { InitializeCriticalSection(&record.queueLock); }
  ~LockedRecord() { DeleteCriticalSection(&record.queueLock); }
  LockedRecord(const LockedRecord&) = delete;
  LockedRecord& operator=(const LockedRecord&) = delete;

  EncoderSession record{};
};

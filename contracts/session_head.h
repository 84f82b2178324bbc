// The head of the library's session record, up to and including `graph`: the
// push-source filter of Framewell.dll reads it in place, so its layout is
// fixed to the byte. The library's full record begins with it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "norvane.h"

struct GraphHandles;

// Name fields hold 16 UTF-16 units with the terminator.
constexpr int kSessionNameLength = 16;

struct SessionRecordHead {
  EncoderParams params;
  // The frame channel's handover by words (contracts/frame_handover.h): the
  // version the library's section carries and its frame slots, set when the
  // section is made; the version the push source reads by, set by it when it
  // is handed the record. 0 from a side that knows only the events (these
  // bytes were reserved, always 0, before).
  uint8_t handoverOffered;
  uint8_t handoverSlots;
  volatile uint8_t handoverTaken;
  uint8_t handoverReserved;
  int64_t frameSize;
  int64_t frameDuration;  // 100-ns units
  double displayAspect;
  int64_t pendingLength;
  volatile int32_t stopRequested;
  HANDLE frameMapping;
  HANDLE readyEvent;
  HANDLE freeEvent;
  CRITICAL_SECTION queueLock;
  uint32_t processId;
  wchar_t mappingName[kSessionNameLength];
  wchar_t readyEventName[kSessionNameLength];
  wchar_t freeEventName[kSessionNameLength];
  GraphHandles* graph;
};

#define NORV_CHECK_FIELD(field, offset, size)                                      \
  static_assert(offsetof(SessionRecordHead, field) == (offset), #field " offset"); \
  static_assert(sizeof(SessionRecordHead::field) == (size), #field " size")
NORV_CHECK_FIELD(params, 0x00, 44);
NORV_CHECK_FIELD(handoverOffered, 0x2C, 1);
NORV_CHECK_FIELD(handoverSlots, 0x2D, 1);
NORV_CHECK_FIELD(handoverTaken, 0x2E, 1);
NORV_CHECK_FIELD(handoverReserved, 0x2F, 1);
NORV_CHECK_FIELD(frameSize, 0x30, 8);
NORV_CHECK_FIELD(frameDuration, 0x38, 8);
NORV_CHECK_FIELD(displayAspect, 0x40, 8);
NORV_CHECK_FIELD(pendingLength, 0x48, 8);
NORV_CHECK_FIELD(stopRequested, 0x50, 4);
NORV_CHECK_FIELD(frameMapping, 0x54, 4);
NORV_CHECK_FIELD(readyEvent, 0x58, 4);
NORV_CHECK_FIELD(freeEvent, 0x5C, 4);
NORV_CHECK_FIELD(queueLock, 0x60, 24);
NORV_CHECK_FIELD(processId, 0x78, 4);
NORV_CHECK_FIELD(mappingName, 0x7C, 32);
NORV_CHECK_FIELD(readyEventName, 0x9C, 32);
NORV_CHECK_FIELD(freeEventName, 0xBC, 32);
NORV_CHECK_FIELD(graph, 0xDC, 4);
#undef NORV_CHECK_FIELD
static_assert(sizeof(SessionRecordHead) == 0xE0, "the head ends after graph");
static_assert(offsetof(EncoderParams, Flags) == 40, "host settings layout");

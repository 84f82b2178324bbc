// The stream splitter's members of the session record. Plain C++ so the
// splitter's rules also build and fuzz natively.
#pragma once

#include <cstdint>

#include "common/h264/access_units.h"
#include "stream/byte_string.h"
#include "stream/encoded_frame.h"
#include "stream/parameter_set_store.h"

struct SplitterState {
  // The access unit being assembled: its bytes less its SPS and PPS units,
  // and those units, in their order. While units after its last slice wait
  // for the next slice to place them, they follow in both, from heldFrom and
  // heldSetsFrom on.
  ByteString pendingFrame;
  ByteString pendingSets;
  ByteString sps;  // the session's first SPS unit, whole
  ByteString pps;  // the session's first PPS unit, whole
  ParameterSetStore sets;
  h264::AccessUnitCutter cutter;
  int64_t lastSampleLength = 0;  // of the buffer whose unit began the pending frame's bytes
  int64_t heldSampleLength = 0;  // likewise for the held units
  int32_t prependHeader = 0;     // 1 until the session's first frame is saved, which carries the header flag
  int32_t pendingBegun = 0;      // 1 once a unit of the pending frame's own bytes has come
  int32_t holding = 0;           // 1 while units wait
  int32_t heldBegun = 0;         // 1 once a held unit of frame bytes has come
  size_t heldFrom = 0;
  size_t heldSetsFrom = 0;
  // 1 once a byte of the pending frame could not be stored: the frame is
  // counted lost at once and never queued; likewise for the held units,
  // counted once it is known which frame they belong to.
  int32_t pendingLost = 0;
  int32_t heldLost = 0;
  // 1 while the units of an access unit go nowhere: its first unit was
  // dropped because the frame before it could not be saved, so it is lost.
  int32_t droppingAccessUnit = 0;
  int32_t pendingIdr = 0;        // 1 when the pending frame has an IDR slice
  int32_t pendingPpsId = -1;     // the PPS its first slice refers to; -1 unknown
  uint32_t headerOffset = 0;     // where the header goes: after the pending frame's leading delimiter
  int32_t globalHeaders = 0;     // 1 when the host takes the sets out of band: IDR frames get none added
  int32_t setsChangeLogged = 0;  // the session has logged that its encoder changed its sets
  FrameQueue frames;
  ByteString globalSps;  // the SPS and PPS NORVGetSPSPPS hands out: the session's first
  ByteString globalPps;
};

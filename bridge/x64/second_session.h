// A session of the second interface as the 64-bit library holds it: the
// helper's handle of the 32-bit library's session, and the epoch of the
// helper it was opened in. Its calls go through the link (whose lock the
// caller holds) and the sections every session shares.
#pragma once

#include <cstdint>

#include "norvane.h"
#include "bridge/x64/helper_link.h"

class SecondSession {
 public:
  SecondSession(HelperLink& link, uint64_t helperHandle)
      : link_(link), helperHandle_(helperHandle), epoch_(link.epoch()) {}

  // open: the session's handle in the helper, or 0 with the answer to give.
  static int32_t OpenInHelper(HelperLink& link, const EncoderParams* params, const NorvOpenOptions* options,
                              bool sessionOut, uint64_t& helperHandle);

  int32_t Encode(const uint8_t* frame, uint32_t length, int64_t hostTime);
  int32_t Receive(uint8_t* buffer, uint32_t capacity, NorvFrameFacts* facts);
  int32_t GetParameterSets(int32_t kind, uint8_t* buffer, uint32_t capacity, uint32_t* length);
  int32_t GetSessionFacts(NorvSessionFacts* facts);
  // Whether the session is gone after the answer: every answer but
  // NORV_FAILED from the library (its graph did not stop) closes it.
  int32_t Close(bool& closed);

 private:
  // Opened under a helper that has been lost since.
  bool Lost() const { return epoch_ != link_.epoch(); }
  // The block, the call's session in it; null, with the line logged, when
  // the session went with its helper.
  bridge::CommandBlock* Block(const char* call);

  HelperLink& link_;
  uint64_t helperHandle_;
  uint64_t epoch_;
};

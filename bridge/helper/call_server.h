// Serves the calls the 64-bit library forwards: maps the frame sections it
// sent, makes the real call into the 32-bit library and leaves the answer in
// the command block.
#pragma once

#include "api/norvane.h"
#include "bridge/protocol/bridge_protocol.h"
#include "common/win_handles.h"

class CallServer {
 public:
  CallServer(bridge::CommandBlock& block, const EncoderOps& ops, NorvIsOkFn isOk)
      : block_(block), ops_(ops), isOk_(isOk) {}

  void Serve();

 private:
  void TakeSections();
  void DropSections();
  uint8_t* OutputBuffer(uint32_t& length) const;
  int32_t Encode();
  int32_t GetEncodedFrame();
  int32_t GetSpsPps();

  bridge::CommandBlock& block_;
  EncoderOps ops_;
  NorvIsOkFn isOk_;
  uint32_t generation_ = 0;
  UniqueHandle inputSection_;
  UniqueHandle outputSection_;
  MappedView input_;
  MappedView output_;
  uint32_t inputCapacity_ = 0;
  uint32_t outputCapacity_ = 0;
};

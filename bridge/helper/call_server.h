// Serves the calls the 64-bit library forwards: maps the frame sections it
// sent, makes the real call into the 32-bit library and leaves the answer in
// the command block.
#pragma once

#include "norvane.h"
#include "bridge_protocol.h"
#include "session_held.h"
#include "common/win_handles.h"

class CallServer {
 public:
  // The logging module's Log, as the library beside the helper loaded it;
  // may be null.
  using LogFn = void (*)(int32_t level, const char* message, int32_t length);

  // sessionHeld is the library's NORVSessionHeld; without it every session
  // counts as held, so its sections stay until the next close or opening.
  CallServer(bridge::CommandBlock& block, const EncoderOps& ops, NorvIsOkFn isOk, NorvSessionHeldFn sessionHeld,
             LogFn log = nullptr)
      : block_(block), ops_(ops), isOk_(isOk), sessionHeld_(sessionHeld), log_(log) {}

  void Serve();

 private:
  void TakeSections();
  // A lent section that could not be mapped here: logged, with the error.
  bool MapLent(HANDLE section, MappedView& view, uint32_t capacity);
  void DropSections();
  uint8_t* OutputBuffer(uint32_t& length) const;
  int32_t Encode();
  int32_t GetEncodedFrame();
  int32_t GetSpsPps();
  bool LibraryHoldsSession() const { return sessionHeld_ == nullptr || sessionHeld_() != 0; }

  bridge::CommandBlock& block_;
  EncoderOps ops_;
  NorvIsOkFn isOk_;
  NorvSessionHeldFn sessionHeld_;
  LogFn log_;
  uint32_t generation_ = 0;
  UniqueHandle inputSection_;
  UniqueHandle outputSection_;
  MappedView input_;
  MappedView output_;
  uint32_t inputCapacity_ = 0;
  uint32_t outputCapacity_ = 0;
  // The session's frame section was lent but not mapped: its frames cannot
  // reach the library.
  bool inputUnmapped_ = false;
};

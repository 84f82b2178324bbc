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
  // ops2 is the library's second table, every operation filled; null for a
  // library without it, whose openings of the second interface fail.
  CallServer(bridge::CommandBlock& block, const EncoderOps& ops, NorvIsOkFn isOk, NorvSessionHeldFn sessionHeld,
             LogFn log = nullptr, const EncoderOps2* ops2 = nullptr)
      : block_(block), ops_(ops), isOk_(isOk), sessionHeld_(sessionHeld), log_(log) {
    if (ops2 != nullptr) ops2_ = *ops2;
  }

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
  // The frame for the library: in the input section, or a stand-in it
  // refuses by its length; null with `refusal` set when none can be given.
  const uint8_t* InputFrame(const char* operation, int32_t& refusal) const;
  void LogError(const char* format, const char* operation) const;
  // The second interface's calls (call_server_second.cpp).
  int32_t Open2();
  int32_t Encode2();
  int32_t Receive2();
  int32_t GetParameterSets2();
  int32_t GetSessionFacts2();
  int32_t Close2();
  NorvSession* Session() const;
  // After a close of either interface: whether any session still holds the
  // sections (the block says so), which go with the last.
  void AfterClose(bool defaultHeld);
  bool LibraryHoldsSession() const { return sessionHeld_ == nullptr || sessionHeld_() != 0; }

  bridge::CommandBlock& block_;
  EncoderOps ops_;
  EncoderOps2 ops2_{};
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
  // The second interface's sessions the library has open.
  uint32_t openSessions_ = 0;
};

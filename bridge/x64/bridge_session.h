// The 64-bit library's default session, which the first table's five
// operations act on: each is served by the 32-bit helper of the link, started
// at the first call. A helper that ends or stops answering takes the session
// with it: every call answers NORV_FAILED until NORVClose releases what is
// left, and the next NORVInit starts a new helper.
#pragma once

#include <memory>

#include "norvane.h"
#include "bridge/x64/helper_link.h"
#include "bridge/x64/library_slots.h"

class BridgeSession {
 public:
  explicit BridgeSession(HelperLink& link) : link_(link) {}

  int32_t IsOk();
  int32_t Init(void** tokenOut, const EncoderParams* params);
  int32_t Encode(const uint8_t* buffer, uint32_t length);
  int32_t GetEncodedFrame(uint8_t* buffer, uint32_t* length, int32_t* hasHeader);
  int32_t GetSpsPps(uint8_t* buffer, uint32_t* length);
  int32_t Close();
  // Whether the session's sections are held (NORVSessionHeld): from an
  // opening that made them until the close that lets them go.
  int32_t Held();

 private:
  // Opened (or being opened) under a helper that has been lost since.
  bool Lost() const { return bound_ && epoch_ != link_.epoch(); }
  // The running helper, started when there is none; null, with the line
  // logged, when it cannot serve `call` or the session was lost.
  HelperProcess* Serving(const char* call);
  // Puts the call to the helper; false once the helper is lost.
  bool Ask(bridge::Call call, const char* name);
  // The answer to a host whose buffer holds what the library has but the
  // output section could not carry it over.
  int32_t NotCarried(uint32_t needed, uint32_t* length, const char* call);
  void ReleaseSession();

  HelperLink& link_;
  // From an opening until the close that releases it; epoch_ is the link's
  // then.
  bool bound_ = false;
  uint64_t epoch_ = 0;
  // The session's sections are made (NORVSessionHeld).
  bool held_ = false;
  uint32_t frameBytes_ = 0;
  LibrarySlots librarySlots_;
  std::unique_ptr<uint8_t> token_;
};

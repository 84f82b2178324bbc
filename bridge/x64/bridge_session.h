// The 64-bit library's one session: each operation is served by the 32-bit
// helper, started at the first call; the frames go through two sections
// shared with it. A helper that ends or stops answering takes its session
// with it: every call answers NORV_FAILED until NORVClose releases what is
// left, and the next NORVInit starts a new helper.
#pragma once

#include <memory>

#include "norvane.h"
#include "bridge/x64/frame_section.h"
#include "bridge/x64/helper_process.h"
#include "bridge/x64/library_slots.h"
#include "common/win_handles.h"

class BridgeSession {
 public:
  int32_t IsOk();
  int32_t Init(void** tokenOut, const EncoderParams* params);
  int32_t Encode(const uint8_t* buffer, uint32_t length);
  int32_t GetEncodedFrame(uint8_t* buffer, uint32_t* length, int32_t* hasHeader);
  int32_t GetSpsPps(uint8_t* buffer, uint32_t* length);
  int32_t Close();
  // Whether a session's sections are held (NORVSessionHeld): from an opening
  // that made them until the close that lets them go.
  int32_t Held();

 private:
  // The running helper, started when there is none; null, with the line
  // logged, when it cannot serve `call`.
  HelperProcess* Serving(const char* call);
  // Puts the call to the helper; false once the helper is lost.
  bool Ask(bridge::Call call, const char* name);
  bool MakeSections(const EncoderParams& params, const char* call);
  bool GrowOutput(uint32_t needed, const char* call);
  // Lends the input section and `output` to the helper under a new
  // generation; false, with the line logged and the helper's sections as
  // they were, when it could not take them.
  bool ShareSections(const FrameSection& output, const char* call);
  // The answer to a host whose buffer holds what the library has but the
  // output section could not carry it over.
  int32_t NotCarried(uint32_t needed, uint32_t* length, const char* call);
  void SendHostEnvironment();
  void ReleaseSession();

  CriticalSection lock_;
  std::unique_ptr<HelperProcess> helper_;
  bool lost_ = false;
  FrameSection input_;
  FrameSection output_;
  LibrarySlots librarySlots_;
  uint32_t generation_ = 0;
  std::unique_ptr<uint8_t> token_;
};

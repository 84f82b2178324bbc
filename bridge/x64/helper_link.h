// The 64-bit library's one 32-bit helper, which serves the default session
// of the first table and every session of the second, and the two frame
// sections they all share (frames in, units out): one call at a time, under
// the link's lock. A helper that ends or stops answering takes every session
// it served with it: each of them is lost (its epoch is behind the link's)
// until its close, and the next call that needs a helper starts a new one.
#pragma once

#include <cstdint>
#include <memory>

#include "bridge/x64/frame_section.h"
#include "bridge/x64/helper_process.h"
#include "bridge_protocol.h"
#include "common/win_handles.h"

class HelperLink {
 public:
  CRITICAL_SECTION* lock() { return lock_.get(); }

  // The running helper, started when there is none; null, with the line
  // logged, when it cannot serve `call`.
  HelperProcess* Serving(const char* call);
  // Puts the call in the block to the running helper; false once the helper
  // is lost (the line logged, every session of it lost).
  bool Ask(bridge::Call call, const char* name);
  bool running() const { return helper_ != nullptr; }
  // A helper that ended between calls is given up before an opening.
  bool HelperEnded() const { return helper_ && helper_->Ended(); }
  DWORD HelperExitCode() const { return helper_ ? helper_->ExitCode() : 0; }
  void LoseHelper();
  // Counted up each time a helper is lost: a session of an older epoch has
  // gone with its helper.
  uint64_t epoch() const { return epoch_; }
  bridge::CommandBlock& block() { return helper_->block(); }
  DWORD HelperId() const { return helper_ ? helper_->Id() : 0; }

  // The host's current directory and environment, for the library to read
  // norv.cfg and write norv.log where the host is.
  void SendHostEnvironment();

  // Sections that carry a session's frames of frameBytes and its units, made
  // or grown (never shrunk while sessions use them) and lent to the helper;
  // false, with the line logged, when they cannot be had.
  bool FitSections(uint32_t frameBytes, const char* call);
  // A larger output section for a unit of `needed` bytes.
  bool GrowOutput(uint32_t needed, const char* call);
  // Logs that the library has `needed` bytes for the host's buffer that the
  // output section could not carry.
  void LogNotCarried(uint32_t needed, const char* call) const;
  // After a close the helper answered: the sections go with the last session
  // that held them, as the helper let its views of them go.
  void AfterClose();

  FrameSection& input() { return input_; }
  FrameSection& output() { return output_; }

 private:
  // Lends the input section and `output` to the helper under a new
  // generation; false, with the line logged and the helper's sections as
  // they were, when it could not take them.
  bool ShareSections(const FrameSection& output, const char* call);
  void ReleaseSections();

  CriticalSection lock_;
  std::unique_ptr<HelperProcess> helper_;
  uint64_t epoch_ = 0;
  FrameSection input_;
  FrameSection output_;
  uint32_t generation_ = 0;
};

// The process's one link.
HelperLink& TheHelperLink();

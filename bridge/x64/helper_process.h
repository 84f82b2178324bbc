// The 32-bit helper process as the 64-bit library sees it: started with the
// command block's section and two events inherited, tied to the host by a
// kill-on-close job and its own watch, and asked one call at a time.
#pragma once

#include <memory>
#include <string>

#include "bridge_protocol.h"
#include "common/win_handles.h"
#include "common/word_handover.h"

class HelperProcess {
 public:
  enum class Outcome { kAnswered, kEnded, kHung };

  // Null, with the level-2 line logged for `call` (the operation's name),
  // when the helper cannot be started or does not report ready.
  static std::unique_ptr<HelperProcess> Start(const char* call);
  // Ends the helper (its job closes with it).
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  bridge::CommandBlock& block() { return *static_cast<bridge::CommandBlock*>(view_.get()); }
  // Serves block().call; on anything but kAnswered the line is logged and the
  // helper must be given up.
  Outcome Ask(const char* call);
  // A handle of this process duplicated into the helper, which owns it from
  // then on; 0 on failure, with the error in GetLastError.
  uint32_t Lend(HANDLE handle);
  // Closes a handle lent to the helper that it was never told about.
  void TakeBack(uint32_t lent);
  bool Ended() const { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }
  DWORD Id() const { return id_; }
  DWORD ExitCode() const;

 private:
  HelperProcess() = default;
  bool Launch(const std::wstring& path, const char* call);
  bool AwaitReady(const std::string& shownPath, const char* call);
  template <typename Answered>
  Outcome AwaitAnswer(const char* call, Answered answered);

  // Ready, and its last call answered: it can be asked to end.
  bool answering_ = false;
  // How long an answer is watched for before the host sleeps.
  word_handover::SpinBudget budget_{bridge::kHostSpinCeilingUs};
  UniqueHandle job_;
  UniqueHandle process_;
  DWORD id_ = 0;
  UniqueHandle blockSection_;
  MappedView view_;
  UniqueHandle request_;
  UniqueHandle reply_;
};

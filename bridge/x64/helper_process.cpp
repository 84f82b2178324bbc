#include "bridge/x64/helper_process.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "common/module_path.h"
#include "bridge/x64/bridge_log.h"
#include "bridge/x64/bridge_log_texts.h"
#include "common/pe/pe_image_file.h"
#include "pellmark.h"

namespace {

// How long an ending helper may take to go.
constexpr DWORD kEndBoundMs = 2000;

// The first call measures, counting the NUL: "ab" gives 3, so the string gets 2 characters and the
// second call's NUL lands on its terminator. A failure (0) and an empty text (1) both give an
// empty string.
std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

// One folder above this DLL: the 32-bit DLLs and the helper sit there, the
// 64-bit DLL in its x64 folder.
std::wstring HelperPath() {
  const std::wstring relative = FolderOfModule(ThisModule()) + L"..\\" + bridge::kHelperFileName;
  wchar_t full[MAX_PATH * 2];
  // When the buffer is too small the call returns the size it needs, so a result at or above the
  // buffer's size means nothing usable was written, and the unresolved path serves instead.
  const DWORD n = GetFullPathNameW(relative.c_str(), MAX_PATH * 2, full, nullptr);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(full, n) : relative;
}

// The handles made inheritable for the helper's start only: a process the
// host starts later must not receive them.
class InheritedForStart {
 public:
  // Takes copies of the handle values and not their ownership: the handles must stay open until
  // this object has gone, or the destructor would touch closed ones.
  explicit InheritedForStart(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    for (HANDLE h : handles_) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  ~InheritedForStart() {
    for (HANDLE h : handles_) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  }
  std::vector<HANDLE>& handles() { return handles_; }

 private:
  std::vector<HANDLE> handles_;
};

}  // namespace

std::unique_ptr<HelperProcess> HelperProcess::Start(const char* call) {
  const std::wstring path = HelperPath();
  const std::string shown = Utf8(path);
  const pe::ImageMachine image = ReadImageMachineOfFile(path);
  if (image.status == pe::ImageStatus::kMissing) {
    BridgeLogFormat(kLogError, bridge_text::kHelperMissingFormat, call, shown.c_str());
    return nullptr;
  }
  if (!pe::IsMachine(image, pe::kMachineI386)) {
    BridgeLogFormat(kLogError, bridge_text::kHelperNotX86Format, call, shown.c_str());
    return nullptr;
  }
  std::unique_ptr<HelperProcess> helper(new HelperProcess);
  // On failure the unique_ptr destroys the helper, which terminates a process that was started but
  // did not become ready.
  if (!helper->Launch(path, call) || !helper->AwaitReady(shown, call)) return nullptr;
  return helper;
}

// A helper that answers is asked to end, so that its log lines reach the
// file; one that does not, or does not end in time, is terminated.
HelperProcess::~HelperProcess() {
  if (!process_) return;
  // After a helper has ended or hung, answering_ is false and the request to end is skipped, as
  // waiting for it would only use up the bound.
  if (answering_ && view_) {
    bridge::CommandBlock& b = block();
    b.call = static_cast<uint32_t>(bridge::Call::kEnd);
    // The call must be visible before the new serial, or the helper could wake to the serial and
    // serve the previous call again.
    MemoryBarrier();
    b.requestSerial = b.requestSerial + 1;
    MemoryBarrier();
    SetEvent(request_.get());
    if (WaitForSingleObject(process_.get(), kEndBoundMs) == WAIT_OBJECT_0) return;
  }
  TerminateProcess(process_.get(), 0);
  WaitForSingleObject(process_.get(), kEndBoundMs);
}

bool HelperProcess::Launch(const std::wstring& path, const char* call) {
  blockSection_.Reset(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(bridge::CommandBlock), nullptr));
  if (blockSection_) view_.Reset(MapViewOfFile(blockSection_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  request_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  reply_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0);
  UniqueHandle host(self);
  job_.Reset(CreateJobObjectW(nullptr, nullptr));
  if (!view_ || !request_ || !reply_ || !host || !job_) {
    BridgeLogFormat(kLogError, bridge_text::kHelperObjectsFormat, call, GetLastError());
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  InheritedForStart inherited({blockSection_.get(), request_.get(), reply_.get(), host.get()});
  // The helper's path may be as long as the install's; the handles' values fit.
  wchar_t handles[64];
  std::swprintf(handles, sizeof handles / sizeof handles[0], L" %lx %lx %lx %lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(blockSection_.get())),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(request_.get())),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(reply_.get())),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(host.get())));
  std::wstring line = L"\"" + path + L"\"" + handles;

  // Only these four handles go to the helper, whatever else the host made
  // inheritable.
  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<unsigned char> listBytes(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  DWORD flags = CREATE_SUSPENDED;
  if (InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.handles().data(),
                                  inherited.handles().size() * sizeof(HANDLE), nullptr, nullptr)) {
      startup.lpAttributeList = list;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
  }
  PROCESS_INFORMATION started{};
  const BOOL created = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                      &startup.StartupInfo, &started);
  const DWORD error = GetLastError();
  if (startup.lpAttributeList) DeleteProcThreadAttributeList(list);
  if (!created) {
    BridgeLogFormat(kLogError, bridge_text::kHelperNotStartedFormat, call, Utf8(path).c_str(), error);
    return false;
  }
  process_.Reset(started.hProcess);
  id_ = started.dwProcessId;
  UniqueHandle thread(started.hThread);
  // Without the job (a host inside a job that forbids it) the helper's own
  // watch on the host still ends it.
  AssignProcessToJobObject(job_.get(), process_.get());
  ResumeThread(thread.get());
  return true;
}

bool HelperProcess::AwaitReady(const std::string& shownPath, const char* call) {
  HANDLE waits[] = {reply_.get(), process_.get()};
  // With both handles signalled the lower index is returned, so a helper that reports a missing
  // library and exits straight away is still named for that and not for ending.
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, bridge::kStartBoundMs);
  const bridge::CommandBlock& b = block();
  answering_ = woke == WAIT_OBJECT_0 && b.ready == bridge::kReadyMagic && b.helperPointerSize == 4;
  if (answering_) return true;
  if (woke == WAIT_OBJECT_0 && b.ready == bridge::kLibraryMissingMagic) {
    BridgeLogFormat(kLogError, bridge_text::kHelperNoLibraryFormat, call, shownPath.c_str(), static_cast<long>(b.result));
  } else if (woke == WAIT_OBJECT_0 || (woke == WAIT_OBJECT_0 + 1 && b.helperPointerSize != 0 && b.helperPointerSize != 4)) {
    // Reached by a ready report with an unknown mark or a pointer size other than 4, and by a
    // helper that ended after writing such a size, 8 for example.
    BridgeLogFormat(kLogError, bridge_text::kHelperNotX86Format, call, shownPath.c_str());
  } else if (woke == WAIT_OBJECT_0 + 1) {
    BridgeLogFormat(kLogError, bridge_text::kHelperEndedFormat, call, ExitCode());
  } else {
    BridgeLogFormat(kLogError, bridge_text::kHelperNotReadyFormat, call, shownPath.c_str(),
                    static_cast<unsigned long>(bridge::kStartBoundMs));
  }
  return false;
}

HelperProcess::Outcome HelperProcess::Ask(const char* call) {
  bridge::CommandBlock& b = block();
  const uint32_t serial = b.requestSerial + 1;
  MemoryBarrier();
  b.requestSerial = serial;
  MemoryBarrier();
  if (b.helperSleeping) SetEvent(request_.get());
  // A reply event left set by an answer seen by watching the serial wakes
  // the wait for nothing: only the serial says this call was answered.
  auto answered = [&] { return b.replySerial == serial; };
  const int64_t start = word_handover::TicksNow();
  if (word_handover::SpinUntil(answered, budget_.us())) {
    budget_.Learn(word_handover::TicksNow() - start);
    return Outcome::kAnswered;
  }
  b.hostSleeping = 1;
  MemoryBarrier();
  const Outcome outcome = AwaitAnswer(call, answered);
  b.hostSleeping = 0;
  budget_.Learn(word_handover::TicksNow() - start);
  answering_ = outcome == Outcome::kAnswered;
  return outcome;
}

// Sets no limit on the call itself: a slow call may run on as long as the heartbeat moves. The
// caller must have set hostSleeping first.
template <typename Answered>
HelperProcess::Outcome HelperProcess::AwaitAnswer(const char* call, Answered answered) {
  bridge::CommandBlock& b = block();
  uint32_t lastBeat = b.heartbeat;
  ULONGLONG lastChange = GetTickCount64();
  HANDLE waits[] = {reply_.get(), process_.get()};
  for (;;) {
    if (answered()) return Outcome::kAnswered;
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 100);
    // Checked before the wait's result, so an answer written just before the helper ended still
    // counts.
    if (answered()) return Outcome::kAnswered;
    // The event was left over from an earlier call; the wait has reset it, so the next round
    // really waits.
    if (woke == WAIT_OBJECT_0) continue;
    if (woke != WAIT_TIMEOUT) {
      BridgeLogFormat(kLogError, bridge_text::kHelperEndedFormat, call, ExitCode());
      return Outcome::kEnded;
    }
    // A wake-up that went astray costs one round of the wait, not the call.
    if (b.helperSleeping) SetEvent(request_.get());
    // The beat comes every 50 ms and is looked at about every 100 ms, so a living helper shows a
    // change in nearly every round. With a bound of 5000 ms, a beat last seen to change at 12000
    // is taken as hung from 17000 on.
    const ULONGLONG now = GetTickCount64();
    if (b.heartbeat != lastBeat) {
      lastBeat = b.heartbeat;
      lastChange = now;
    } else if (now - lastChange >= bridge::kStallBoundMs) {
      BridgeLogFormat(kLogError, bridge_text::kHelperHungFormat, call, static_cast<unsigned long>(now - lastChange));
      return Outcome::kHung;
    }
  }
}

// Means something only once the process has ended; a running one reports STILL_ACTIVE, 259.
DWORD HelperProcess::ExitCode() const {
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

// The value returned is valid in the helper's process only. On 0 the caller reads GetLastError, so
// nothing may come between the failure and the return.
uint32_t HelperProcess::Lend(HANDLE handle) {
  HANDLE remote = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, process_.get(), &remote, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return 0;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(remote));
}

// Closes a lent handle inside the helper: with this flag the source is closed and no new handle is
// made. Zero is let through so that ShareSections can undo a first loan that never happened.
void HelperProcess::TakeBack(uint32_t lent) {
  if (lent == 0) return;
  DuplicateHandle(process_.get(), reinterpret_cast<HANDLE>(static_cast<uintptr_t>(lent)), nullptr, nullptr, 0, FALSE,
                  DUPLICATE_CLOSE_SOURCE);
}

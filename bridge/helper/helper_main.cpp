// norvbridge32.exe: the 32-bit side of the bridge. Started by the 64-bit
// Norvane.dll with four inherited handles; loads the 32-bit Norvane.dll from
// its own folder and serves the host's calls until the host ends.
#include <windows.h>

#include <cstdlib>
#include <thread>

#include "norvane.h"
#include "common/module_path.h"
#include "bridge/helper/call_server.h"
#include "bridge/helper/inherited_handle.h"
#include "bridge/helper/unredirected_folder.h"
#include "bridge_protocol.h"
#include "common/win_handles.h"
#include "common/word_handover.h"

namespace {

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The lines the logging module beside the library still holds go to
// norv.log, then the process ends at once: whatever the library is doing on
// the main thread, nothing of it runs on.
[[noreturn]] void FlushLogAndEnd() {
  const std::wstring pellmark = FolderOfModule(nullptr) + L"Pellmark.dll";
  if (HMODULE module = GetModuleHandleW(pellmark.c_str())) {
    if (auto flush = Export<void (*)()>(module, "FlushLog")) flush();
  }
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);
}

// Beats while the process lives, and ends it once the host has gone: a
// helper must never outlive the process it serves.
void WatchHost(HANDLE host, volatile uint32_t* heartbeat) {
  while (WaitForSingleObject(host, bridge::kHeartbeatMs) == WAIT_TIMEOUT) {
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(heartbeat));
  }
  FlushLogAndEnd();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The current directory is the host's: no DLL may come from there.
  SetDllDirectoryW(L"");
  // It starts in the host's current directory: lines logged before the first
  // call brings that again go to the host's folder, not to its WoW64 twin.
  UnredirectCurrentDirectory();
  if (__argc != bridge::kHelperArguments + 1) return 2;
  UniqueHandle blockSection = TakeInheritedHandle(__wargv[1]);
  UniqueHandle request = TakeInheritedHandle(__wargv[2]);
  UniqueHandle reply = TakeInheritedHandle(__wargv[3]);
  UniqueHandle host = TakeInheritedHandle(__wargv[4]);
  MappedView view(MapViewOfFile(blockSection.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(bridge::CommandBlock)));
  if (!view || !request || !reply || !host) return 3;
  auto& block = *static_cast<bridge::CommandBlock*>(view.get());

  std::thread(WatchHost, host.get(), &block.heartbeat).detach();

  block.helperPointerSize = sizeof(void*);
  const std::wstring library = FolderOfModule(nullptr) + bridge::kLibraryFileName;
  // Its own companions (Pellmark.dll, Framewell.dll) come from its folder too.
  ModuleHandle norvane(LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  const DWORD loadError = norvane ? 0 : GetLastError();
  auto createEncoder = Export<NorvCreateEncoderFn>(norvane.get(), "NORVCreateEncoder");
  auto isOk = Export<NorvIsOkFn>(norvane.get(), "NORVIsOK");
  EncoderOps ops{};
  if (!createEncoder || !isOk || createEncoder(&ops) != NORV_OK) {
    block.result = static_cast<int32_t>(loadError ? loadError : ERROR_PROC_NOT_FOUND);
    block.ready = bridge::kLibraryMissingMagic;
    SetEvent(reply.get());
    return 4;
  }
  // The second table, when the library has it and fills every operation.
  EncoderOps2 ops2{};
  ops2.size = sizeof ops2;
  auto createEncoder2 = Export<NorvCreateEncoder2Fn>(norvane.get(), "NORVCreateEncoder2");
  const bool second = createEncoder2 && createEncoder2(&ops2) == NORV_OK && ops2.size == sizeof ops2;
  // The library loaded the logging module beside it; the helper's own lines
  // go through it to the same norv.log.
  const HMODULE pellmark = GetModuleHandleW((FolderOfModule(nullptr) + L"Pellmark.dll").c_str());
  CallServer server(block, ops, isOk, Export<NorvSessionHeldFn>(norvane.get(), kSessionHeldExport),
                    Export<CallServer::LogFn>(pellmark, "Log"), second ? &ops2 : nullptr);
  // Taken before the host learns it may call: its first call may come at once.
  uint32_t served = block.requestSerial;
  block.ready = bridge::kReadyMagic;
  SetEvent(reply.get());
  // A request event left set by a call that was seen by watching the serial
  // wakes the loop for nothing: only the serial says a call is there.
  auto called = [&] { return block.requestSerial != served; };
  word_handover::SpinBudget budget(bridge::kHelperSpinCeilingUs);
  for (;;) {
    const int64_t start = word_handover::TicksNow();
    while (!word_handover::SpinUntil(called, budget.us())) {
      block.helperSleeping = 1;
      MemoryBarrier();
      if (!called() && WaitForSingleObject(request.get(), INFINITE) != WAIT_OBJECT_0) return 5;
      block.helperSleeping = 0;
    }
    budget.Learn(word_handover::TicksNow() - start);
    served = block.requestSerial;
    MemoryBarrier();
    if (static_cast<bridge::Call>(block.call) == bridge::Call::kEnd) FlushLogAndEnd();
    server.Serve();
    MemoryBarrier();
    block.replySerial = served;
    MemoryBarrier();
    if (block.hostSleeping) SetEvent(reply.get());
  }
}

#include "tests/bridge/helper_process_control.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <string>

#include "common/win_handles.h"
#include "frame_handover.h"

std::vector<DWORD> HelperIds() {
  std::vector<DWORD> ids;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return ids;
  PROCESSENTRY32W entry{};
  // The toolhelp calls fail unless dwSize is set before the first of them.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    // The run check comes last because it opens a handle; it drops a process that ended after the
    // snapshot was taken.
    if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"norvbridge32.exe") == 0 &&
        ProcessRuns(entry.th32ProcessID))
      ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

DWORD AwaitHelper(DWORD timeoutMs) {
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  do {
    const std::vector<DWORD> ids = HelperIds();
    if (!ids.empty()) return ids.front();
    Sleep(1);
  } while (GetTickCount64() < until);
  return 0;
}

bool KillProcess(DWORD id) {
  UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
  if (!process || !TerminateProcess(process.get(), 9)) return false;
  // TerminateProcess returns before the process is gone, so this wait, which needs the SYNCHRONIZE
  // right, decides the result.
  return WaitForSingleObject(process.get(), 5000) == WAIT_OBJECT_0;
}

bool SuspendProcess(DWORD id) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int suspended = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    // A thread snapshot covers the whole system, whatever id is passed, so the owner is checked
    // here.
    if (entry.th32OwnerProcessID != id) continue;
    UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
    // SuspendThread returns the earlier suspend count, and -1 on failure; a thread that has ended
    // meanwhile is passed over.
    if (thread && SuspendThread(thread.get()) != static_cast<DWORD>(-1)) ++suspended;
  }
  return suspended > 0;
}

bool ProcessRuns(DWORD id) {
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
  // A process handle is signalled once the process has ended, so a zero wait that times out means
  // it still runs. An id that cannot be opened counts as not running.
  return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

namespace {

struct FrameSearch {
  std::vector<DWORD> helpers;
  HWND found = nullptr;
};

BOOL CALLBACK MatchHelpersFrame(HWND w, LPARAM param) {
  auto& search = *reinterpret_cast<FrameSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[32];
  if (std::find(search.helpers.begin(), search.helpers.end(), pid) == search.helpers.end() ||
      !GetClassNameW(w, cls, 32) || lstrcmpW(cls, L"#32770") != 0)
    return TRUE;
  // GetDlgItem finds direct children by control id: the dialog needs a child with id 0 that itself
  // has a child with id 0, or the search goes on.
  HWND page = GetDlgItem(w, 0);
  if (page == nullptr || GetDlgItem(page, 0) == nullptr) return TRUE;
  search.found = w;
  return FALSE;
}

}  // namespace

HWND FindHelpersPropertyFrame() {
  FrameSearch search{HelperIds()};
  EnumWindows(MatchHelpersFrame, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND AwaitHelpersPropertyFrame(DWORD timeoutMs) {
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  do {
    if (HWND frame = FindHelpersPropertyFrame()) return frame;
    Sleep(20);
  } while (GetTickCount64() < until);
  return nullptr;
}

int MappedViewsOfSize(DWORD processId, size_t bytes) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  // -1 tells a process that could not be opened from one without such a view.
  if (!process) return -1;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  // With pages of 4096 bytes, 5000 becomes 9095 / 4096 * 4096 = 8192.
  const size_t wanted = (bytes + page - 1) / page * page;
  // A view may show as several regions; each is counted once, whole.
  std::map<const void*, size_t> views;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr;
       VirtualQueryEx(process.get(), at, &region, sizeof region) == sizeof region && region.RegionSize > 0;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State != MEM_FREE && region.Type == MEM_MAPPED) views[region.AllocationBase] += region.RegionSize;
  }
  int count = 0;
  for (const auto& view : views) count += view.second == wanted;
  return count;
}

bool HelpersChannelExists(DWORD helperId) {
  const std::wstring name = std::to_wstring(helperId) + L"_process";
  // The temporary closes the handle again at once, so the check does not keep the section alive.
  return static_cast<bool>(UniqueHandle(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str())));
}

long HelpersFramesInPlace(DWORD helperId, int64_t frameSize) {
  const std::wstring name = std::to_wstring(helperId) + L"_process";
  UniqueHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
  const uint64_t offset = frame_handover::BlockOffset(frameSize);
  // A section of one frame has no block: a view that long is refused.
  MappedView view(section ? MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0,
                                          static_cast<SIZE_T>(offset + sizeof(frame_handover::Block)))
                          : nullptr);
  if (!view) return -1;
  return static_cast<long>(
      reinterpret_cast<const frame_handover::Block*>(static_cast<const uint8_t*>(view.get()) + offset)->framesInPlace);
}

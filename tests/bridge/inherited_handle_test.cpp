// The helper's start handles reach no process it starts: a child started as
// the host starts the helper, with an inheritable event on its command line,
// holds the event once it has taken it over, and holds it non-inheritable.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "common/module_path.h"
#include "common/win_handles.h"

TEST(InheritedHandle, IsTakenOverAndKeptFromLaterProcesses) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  // The value in hex, as the host writes the helper's command line.
  wchar_t value[32];
  std::swprintf(value, sizeof value / sizeof value[0], L"%lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(event.get())));
  std::wstring line = L"\"" + FolderOfModule(nullptr) + L"inherited_handle_child.exe\" " + value;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
      << GetLastError();
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u) << "1: the handle is still inheritable; 2: the child did not hold it";
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0) << "the child set the event it was given";
}

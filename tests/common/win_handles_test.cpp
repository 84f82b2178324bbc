/*
 * Checks the owners of Windows resources by what the system still holds, not only by what the
 * owner objects report. Events carry names, so a second open by name tells whether the last handle
 * to one has been closed; a mapped view is checked by asking for the state of its address. The
 * error tests plant a known last error just before an owner gives something back and read it right
 * afterwards.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>

#include "common/win_handles.h"

namespace {

constexpr DWORD kCallerError = 0x1234;

std::wstring EventName(const wchar_t* which) {
  // The process id keeps two runs of the tests at the same time from opening each other's events.
  return L"norv-owner-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + which;
}

HANDLE NewEvent(const std::wstring& name) { return CreateEventW(nullptr, TRUE, FALSE, name.c_str()); }

// A named event exists as long as some handle to it is open.
bool EventExists(const std::wstring& name) {
  // The probe closes its own handle on return, so asking does not keep the event alive.
  UniqueHandle opened(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  return static_cast<bool>(opened);
}

}  // namespace

TEST(UniqueResource, MoveAssignmentGivesBackWhatItHeldBeforeTakingTheOther) {
  const std::wstring first = EventName(L"first"), second = EventName(L"second");
  UniqueHandle target(NewEvent(first));
  UniqueHandle source(NewEvent(second));
  ASSERT_TRUE(target && source);
  HANDLE taken = source.get();

  target = std::move(source);
  EXPECT_FALSE(EventExists(first)) << "the held event must be closed at once, not handed to the source";
  EXPECT_TRUE(EventExists(second));
  EXPECT_EQ(target.get(), taken);
  EXPECT_FALSE(source);
  EXPECT_EQ(source.get(), nullptr);

  UniqueHandle& self = target;
  // A self-move must change nothing: closing the held handle first would close the very event that
  // is to be kept.
  target = std::move(self);
  EXPECT_EQ(target.get(), taken);
  EXPECT_TRUE(EventExists(second));

  UniqueHandle moved(std::move(target));
  EXPECT_EQ(moved.get(), taken);
  EXPECT_FALSE(target);
  moved.Reset();
  EXPECT_FALSE(EventExists(second));
}

TEST(UniqueResource, ResetAndDestructionKeepTheCallersLastError) {
  const std::wstring name = EventName(L"error");
  {
    UniqueHandle event(NewEvent(name));
    HANDLE next = NewEvent(EventName(L"next"));
    ASSERT_TRUE(event && next);
    SetLastError(kCallerError);
    // Reset takes over the raw handle, so nothing else may close `next` from here on.
    event.Reset(next);
    EXPECT_EQ(GetLastError(), kCallerError);
    EXPECT_FALSE(EventExists(name));
    EXPECT_TRUE(event);
    // Planted again as the last step of the scope, so the check behind it measures the
    // destructor's close.
    SetLastError(kCallerError);
  }
  EXPECT_EQ(GetLastError(), kCallerError);
  EXPECT_FALSE(EventExists(EventName(L"next")));

  // A close that fails keeps it too; Close names its own error instead.
  int notAView = 0;
  // A local variable is not the base address of a mapped view, so unmapping it fails.
  MappedView bogus(&notAView);
  SetLastError(kCallerError);
  EXPECT_NE(bogus.Close(), 0u);
  EXPECT_EQ(GetLastError(), kCallerError);
  // The owner lets go even after a failed close, so its destructor does not try again.
  EXPECT_FALSE(bogus);
  EXPECT_EQ(bogus.Close(), 0u) << "nothing is held any more";
}

TEST(UniqueResource, CloseAnswersZeroWhenTheResourceWasGivenBack) {
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  ASSERT_NE(section, nullptr);
  UniqueHandle owner(section);
  MappedView view(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(view);
  void* address = view.get();
  EXPECT_EQ(view.Close(), 0u);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(address, &info, sizeof info), 0u);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE)) << "the view is unmapped";
  EXPECT_EQ(owner.Close(), 0u);
  EXPECT_FALSE(owner);
}

TEST(UniqueResource, NullAndTheInvalidHandleValueBothMeanNone) {
  UniqueHandle invalid(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(invalid);
  EXPECT_EQ(invalid.get(), nullptr);
  invalid.Reset(INVALID_HANDLE_VALUE);
  EXPECT_EQ(invalid.get(), nullptr);
  EXPECT_EQ(invalid.Release(), nullptr);

  // A failed CreateFile answers INVALID_HANDLE_VALUE.
  UniqueHandle missing(
      CreateFileW(L"C:\\norv-no-such-folder\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missing);
}

TEST(UniqueResource, ReleaseHandsOverTheResourceStillOpen) {
  const std::wstring name = EventName(L"release");
  HANDLE raw = nullptr;
  {
    UniqueHandle event(NewEvent(name));
    raw = event.Release();
    EXPECT_FALSE(event);
  }
  EXPECT_TRUE(EventExists(name));
  UniqueHandle adopted(raw);

  // kernel32 is loaded in every Windows process, so this only raises its load count and Close
  // lowers it again.
  ModuleHandle module(LoadLibraryW(L"kernel32.dll"));
  ASSERT_TRUE(module);
  EXPECT_EQ(module.get(), GetModuleHandleW(L"kernel32.dll"));
  EXPECT_EQ(module.Close(), 0u);
}

TEST(ExclusiveSrwLock, HoldsTheLockForItsScopeOnly) {
  SRWLOCK lock = SRWLOCK_INIT;
  {
    ExclusiveSrwLock hold(&lock);
    // An attempt for shared access fails only against an exclusive holder, and the Try form
    // answers at once where a plain acquire would deadlock on its own thread.
    EXPECT_FALSE(TryAcquireSRWLockShared(&lock));
  }
  ASSERT_TRUE(TryAcquireSRWLockExclusive(&lock));
  ReleaseSRWLockExclusive(&lock);
}

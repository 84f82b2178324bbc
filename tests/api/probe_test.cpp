/*
 * Runs the library's availability probe against a registry arranged by scoped objects, and checks
 * its answer, its log lines and the COM state it leaves on the calling thread. The driver key is
 * looked for before COM is touched, then the encoder class is created. Registry objects are
 * declared before the probe is called and act until their scope ends.
 */
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include "tests/support/log_file.h"
#include "tests/support/norvane_library.h"
#include "tests/support/registry_key.h"

namespace {

// Redirects a class to one that is not registered, through the class's
// TreatAs key: creating it then fails as if it were not there.
constexpr wchar_t kEncoderClassKey[] = L"CLSID\\{758C0F02-DF95-11D2-8E75-00104B93CF06}";

class ScopedMissingClass {
 public:
  // key_ is constructed before the body runs, so the TreatAs key is there to be opened and given
  // its default value.
  explicit ScopedMissingClass(const std::wstring& classKey) : key_(HKEY_CLASSES_ROOT, classKey + L"\\TreatAs", true) {
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CLASSES_ROOT, (classKey + L"\\TreatAs").c_str(), 0, KEY_WRITE, &key);
    const wchar_t nowhere[] = L"{00000000-0000-0000-0000-0000DEADBEEF}";
    // sizeof counts the terminating null, which REG_SZ data must include.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(nowhere), sizeof nowhere);
    RegCloseKey(key);
  }

 private:
  ScopedRegistryKey key_;
};

// True when COM is initialised on this thread, found by asking for it again.
bool ComInitialisedOnThisThread() {
  // S_FALSE still raises the thread's COM count, so the CoUninitialize below is needed to leave
  // the count as it was.
  HRESULT hr = CoInitialize(nullptr);
  CoUninitialize();
  return hr == S_FALSE;
}

}  // namespace

TEST(NORVIsOK, WithoutTheDriverKeyAnswersOneAndLeavesComAlone) {
  ScopedRegistryKey driver(HKEY_LOCAL_MACHINE, kDriverServiceKeyPath, false);
  TruncateLogFile();
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(lib.isOk(), NORV_FAILED);
  auto log = ReadLogFile();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, "ERROR");
  EXPECT_EQ(log[0].text, "No AMD AGP Driver found");
  EXPECT_FALSE(ComInitialisedOnThisThread());
}

TEST(NORVIsOK, WithoutTheEncoderClassAnswersOneAndInitialisesComOnce) {
  ScopedRegistryKey driver(HKEY_LOCAL_MACHINE, kDriverServiceKeyPath, true);
  ScopedMissingClass encoder(kEncoderClassKey);
  TruncateLogFile();
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(lib.isOk(), NORV_FAILED);
  // The second call must log again but not initialise COM again: otherwise the single
  // CoUninitialize below would leave COM on.
  EXPECT_EQ(lib.isOk(), NORV_FAILED);
  auto log = ReadLogFile();
  ASSERT_EQ(log.size(), 2u);
  for (const LogEntry& e : log) {
    EXPECT_EQ(e.level, "ERROR");
    EXPECT_EQ(e.text, "Failed to create ATI avivo base filter");
  }
  // One CoUninitialize undoes the library's one initialisation.
  ASSERT_TRUE(ComInitialisedOnThisThread());
  CoUninitialize();
  EXPECT_FALSE(ComInitialisedOnThisThread());
}

TEST(NORVIsOK, WithTheDriverKeyAndTheRegisteredEncoderFilterAnswersZero) {
  ScopedRegistryKey driver(HKEY_LOCAL_MACHINE, kDriverServiceKeyPath, true);
  TruncateLogFile();
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(lib.isOk(), NORV_OK);
  EXPECT_TRUE(ReadLogFile().empty()) << "the success path logs nothing";
  {
    // With the same library still loaded, the answer follows the key both ways, so an earlier
    // result must not be cached.
    ScopedRegistryKey noDriver(HKEY_LOCAL_MACHINE, kDriverServiceKeyPath, false);
    EXPECT_EQ(lib.isOk(), NORV_FAILED);
  }
  EXPECT_EQ(lib.isOk(), NORV_OK);
  ASSERT_TRUE(ComInitialisedOnThisThread());
  // Tests share this thread, and the first one expects COM to be off.
  CoUninitialize();
}

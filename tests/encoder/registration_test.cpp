/*
 * Takes the DLL's COM registration away and puts it back, checking the registry and object
 * creation at each stage. Server calls the DLL's own exports, while CreateFilter goes through COM
 * and so depends on the registry. Reregister writes the registration back even when an assertion
 * ends the test early, since creating the filter by class id anywhere else needs it.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <string>

#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "encoder/soft_encoder_settings.h"
#include "tests/support/registry_key.h"

namespace {

const wchar_t* const kClassKeys[] = {
    L"CLSID\\{758C0F02-DF95-11D2-8E75-00104B93CF06}",
    L"CLSID\\{B326827C-D8F0-4FAE-BBCE-7B1B87C372E8}",
};

// A null name reads the key's default value. A missing value, another type or one too long for the
// buffer gives an empty string, so callers cannot tell these apart.
std::wstring ReadString(const std::wstring& keyPath, const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CLASSES_ROOT, keyPath.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return L"";
  }
  return value;
}

class Server {
 public:
  Server() : module_(LoadLibraryW(L"NorvaneSoftEncoder.dll")) {}
  bool loaded() const { return module_ && Export("DllRegisterServer") && Export("DllUnregisterServer"); }
  // Calls the export without a null check, so loaded() must have been true first.
  HRESULT Register() const { return Export("DllRegisterServer")(); }
  HRESULT Unregister() const { return Export("DllUnregisterServer")(); }
  std::wstring Path() const {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module_.get(), path, MAX_PATH);
    return path;
  }

 private:
  using Entry = HRESULT(WINAPI*)();
  Entry Export(const char* name) const {
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
  }
  ModuleHandle module_;
};

// Puts the registration back whatever the test did to it.
class Reregister {
 public:
  explicit Reregister(const Server& server) : server_(server) {}
  ~Reregister() { server_.Register(); }

 private:
  const Server& server_;
};

HRESULT CreateFilter(ComPtr<IBaseFilter>* filter) {
  return CoCreateInstance(CLSID_AtiVideoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          filter->ReleaseAndGetVoidAddress());
}

}  // namespace

TEST(Registration, UnregisterRemovesBothClassesAndRegisterWritesThemBack) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    // The inner scope lets go of the filter and the DLL before CoUninitialize.
    Server server;
    ASSERT_TRUE(server.loaded());
    // Declared after server, so it is destroyed first, while the DLL it calls is still loaded.
    Reregister restore(server);

    ASSERT_EQ(server.Unregister(), S_OK);
    for (const wchar_t* key : kClassKeys) EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, key)) << key;
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateFilter(&filter), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(server.Unregister(), S_OK) << "nothing left to remove is no failure";

    ASSERT_EQ(server.Register(), S_OK);
    for (const wchar_t* key : kClassKeys) {
      const std::wstring server32 = std::wstring(key) + L"\\InprocServer32";
      // Compared without regard to case, as Windows file names ignore it.
      EXPECT_EQ(lstrcmpiW(ReadString(server32, nullptr).c_str(), server.Path().c_str()), 0) << key;
      EXPECT_EQ(ReadString(server32, L"ThreadingModel"), L"Both") << key;
      EXPECT_FALSE(ReadString(key, nullptr).empty()) << key;
    }
    ASSERT_EQ(CreateFilter(&filter), S_OK);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_AtiVideoEncoder);
  }
  CoUninitialize();
}

/*
 * Writes and removes the registry entries through which COM finds the two classes in kClasses.
 * RegisterServer looks up the module's path once and writes each class's keys, undoing everything
 * if one fails. UnregisterServer walks the same table, so a class added there is covered by both.
 * SetModuleInstance must have run before registering, since a null handle would yield the path of
 * the host process's executable.
 */
#include "encoder/registration.h"

#include <objbase.h>
#include <olectl.h>

#include <string>

#include "encoder/module_state.h"
#include "encoder/soft_encoder_settings.h"

namespace soft_encoder {

namespace {

struct ServerClass {
  const CLSID* clsid;
  const wchar_t* name;
};
const ServerClass kClasses[] = {
    {&CLSID_AtiVideoEncoder, L"Norvane software H.264 encoder"},
    {&CLSID_SoftEncoderPage, L"Norvane software H.264 encoder property page"},
};

// Owns one open key and closes it on destruction. Call Create once per object, as a second call
// would overwrite the handle without closing it, and call SetString only after Create succeeded.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  LSTATUS Create(HKEY parent, const std::wstring& path) {
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key_, nullptr);
  }
  LSTATUS SetString(const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the terminating null: "Both" takes (4 + 1) * 2 = 10 bytes.
    return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

 private:
  HKEY key_ = nullptr;
};

std::wstring ClassKeyPath(REFCLSID clsid) {
  // A GUID in braces is 38 characters, 39 with its null, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return std::wstring(L"CLSID\\") + text;
}

bool ModulePath(std::wstring* path) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(ModuleInstance(), buffer, MAX_PATH);
  // A path that does not fit is truncated and reported with the buffer's full size, so that length
  // counts as failure too.
  if (length == 0 || length >= MAX_PATH) return false;
  path->assign(buffer, length);
  return true;
}

LSTATUS RegisterClass(const ServerClass& server, const std::wstring& modulePath) {
  RegistryKey classKey;
  RegistryKey serverKey;
  const std::wstring path = ClassKeyPath(*server.clsid);
  LSTATUS status = classKey.Create(HKEY_CLASSES_ROOT, path);
  // A null value name sets the key's default value.
  if (status == ERROR_SUCCESS) status = classKey.SetString(nullptr, server.name);
  if (status == ERROR_SUCCESS) status = serverKey.Create(HKEY_CLASSES_ROOT, path + L"\\InprocServer32");
  if (status == ERROR_SUCCESS) status = serverKey.SetString(nullptr, modulePath);
  if (status == ERROR_SUCCESS) status = serverKey.SetString(L"ThreadingModel", L"Both");
  return status;
}

}  // namespace

HRESULT RegisterServer() {
  std::wstring modulePath;
  if (!ModulePath(&modulePath)) return SELFREG_E_CLASS;
  for (const ServerClass& server : kClasses) {
    if (RegisterClass(server, modulePath) != ERROR_SUCCESS) {
      // Removes the classes already written as well as the partial one; its own result is ignored
      // in favour of the registration error.
      UnregisterServer();
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT UnregisterServer() {
  HRESULT hr = S_OK;
  for (const ServerClass& server : kClasses) {
    LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath(*server.clsid).c_str());
    // A key already absent counts as removed, so repeating the call succeeds. Other errors are
    // remembered while the loop goes on to the remaining classes.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) hr = SELFREG_E_CLASS;
  }
  return hr;
}

}  // namespace soft_encoder

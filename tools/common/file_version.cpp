/*
 * Reads what a module file says about itself from its version resource, and names the running
 * program's own files. ReadFileVersion fills one record in stages (path, existence, resource, then
 * the single fields) and returns it as far as it got, so a later field is filled only when the
 * earlier stages succeeded. Windows is called in UTF-16, while callers see UTF-8.
 */
#include "tools/common/file_version.h"

#include <windows.h>

#include <vector>

#include "common/module_path.h"
#include "tools/common/wide_text.h"

namespace {

// A string of the resource's first translation.
std::string StringValue(const std::vector<uint8_t>& block, const wchar_t* name) {
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
      size < sizeof(Translation))
    return {};
  wchar_t key[64];
  // Strings are filed under the translation as two four-digit hex numbers: language 0x0409 with
  // code page 0x04b0 gives \StringFileInfo\040904b0\CompanyName.
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].codePage, name);
  wchar_t* value = nullptr;
  if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &size) || size == 0) return {};
  // The reported size counts the terminator, so the copy ends in a null that the loop below
  // strips.
  std::wstring text(value, size);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return WideToUtf8(text);
}

std::string FixedVersion(const std::vector<uint8_t>& block) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) || size < sizeof *fixed) return {};
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::wstring FullPath(const std::wstring& path) {
  // With no buffer the call answers the size needed, terminator included; the second call answers
  // the length without it, so the resize drops the spare null.
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), n, full.data(), nullptr));
  return full;
}

}  // namespace

FileVersion ReadFileVersion(const std::string& path) {
  FileVersion v;
  const std::wstring wide = FullPath(Utf8ToWide(path));
  v.path = WideToUtf8(wide);
  v.found = GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!v.found) return v;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return v;
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return v;
  v.hasResource = true;
  v.fileVersion = FixedVersion(block);
  v.company = StringValue(block, L"CompanyName");
  v.description = StringValue(block, L"FileDescription");
  v.originalName = StringValue(block, L"OriginalFilename");
  return v;
}

std::string ModulePath(void* module) { return WideToUtf8(ModuleFileName(static_cast<HMODULE>(module))); }

std::string ProgramFolder() {
  std::string path = ModulePath(nullptr);
  // Keeps the separator: in "C:\Tools\a.exe" the last one is at index 8, so 9 characters stay.
  path.resize(path.find_last_of("\\/") + 1);
  return path;
}

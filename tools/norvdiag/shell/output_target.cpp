/*
 * Decides before the run whether a path can be written, in three steps: its folder must exist, the
 * path must not itself be a folder, and the file must open for writing. The first step that fails
 * sets the error and ends the check.
 */
#include "tools/norvdiag/shell/output_target.h"

#include <windows.h>

#include "common/win_handles.h"
#include "tools/common/wide_text.h"

namespace norvdiag {

bool CheckOutputTarget(const char* option, const std::string& path, std::string& error) {
  const std::wstring file = Utf8ToWide(path);
  const size_t cut = file.find_last_of(L"\\/");
  // The separator stays with the folder, so "\a.json" is checked against the root "\" and not an
  // empty name; a bare "a.json" is checked against ".".
  std::wstring folder = cut == std::wstring::npos ? L"." : file.substr(0, cut + 1);
  // "C:" alone is the drive's current folder.
  if (cut == std::wstring::npos && file.size() >= 2 && file[1] == L':') folder = file.substr(0, 2);
  const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
  if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = std::string(option) + " " + path + ": the folder " + WideToUtf8(folder) + " does not exist";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = std::string(option) + " " + path + " is a folder; name a file in it";
    return false;
  }
  // Opened for writing as it will be, without changing what is there; a
  // file made only for the check goes again.
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  UniqueHandle opened(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!opened) {
    error = std::string(option) + " " + path + " cannot be written: " + SystemErrorText(GetLastError());
    return false;
  }
  // Closed before the delete: the handle does not share delete access, so DeleteFileW would fail
  // while it is open.
  opened.Reset();
  if (!existed) DeleteFileW(file.c_str());
  return true;
}

}  // namespace norvdiag

/*
 * Opens a file and hands the PE parser a callback that seeks and reads on its handle, which the
 * owner closes on return.
 */
#include "common/pe/pe_image_file.h"

#include <windows.h>

#include "common/win_handles.h"

pe::ImageMachine ReadImageMachineOfFile(const std::wstring& path) {
  // Sharing all three kinds of access lets the open succeed while another process has the file
  // open for writing.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return pe::ImageMachine{missing ? pe::ImageStatus::kMissing : pe::ImageStatus::kUnreadable, 0};
  }
  HANDLE h = file.get();
  return pe::ReadImageMachine([h](uint64_t offset, uint8_t* out, size_t size) -> long long {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return -1;
    DWORD read = 0;
    if (!ReadFile(h, out, static_cast<DWORD>(size), &read, nullptr)) return -1;
    // At or past the end ReadFile succeeds with 0 bytes, which the parser reports as truncated.
    return static_cast<long long>(read);
  });
}

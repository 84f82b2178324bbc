/*
 * Converts text between UTF-8 and UTF-16 and words system error codes. Both conversions call the
 * API twice, first to measure and then to fill a string of exactly that size.
 */
#include "tools/common/wide_text.h"

#include <windows.h>

std::string WideToUtf8(const std::wstring& text) {
  // The API treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t buffer[512] = {};
  // Inserts are left unexpanded because no arguments are passed for them. On failure n is 0, and
  // the bare number is answered below.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                 static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), nullptr);
  std::wstring text(buffer, n);
  // Makes room for the number: code 126 becomes "The specified module could not be found (error
  // 126)".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return WideToUtf8(text) + " (error " + std::to_string(code) + ")";
}

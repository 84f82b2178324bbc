/*
 * Turns a refused profile into one message and offers it to three listeners before answering
 * E_INVALIDARG. RefuseProfile formats the text once, then passes it to the debugger output,
 * standard error and the thread's COM error info. Failures of those Windows calls are ignored, so
 * the answer is the same whether or not the text arrives.
 */
#include "encoder/profile_refusal.h"

#include <oleauto.h>

#include <cwchar>
#include <vector>

#include "common/com_ptr.h"

namespace soft_encoder {

namespace {

void WriteStandardError(const std::wstring& line) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console, which takes UTF-16 as it is; WriteConsoleW would
  // fail on a redirected handle.
  if (GetConsoleMode(error, &mode)) {
    WriteConsoleW(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  // A pipe or a file: UTF-8, as a redirected C runtime would write it.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::vector<char> text(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), bytes, nullptr, nullptr);
  WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void SetComErrorInfo(const std::wstring& message) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.ReleaseAndGetAddressOf()))) return;
  create->SetSource(const_cast<LPOLESTR>(L"NorvaneSoftEncoder.dll"));
  create->SetDescription(const_cast<LPOLESTR>(message.c_str()));
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.ReleaseAndGetVoidAddress()))) SetErrorInfo(0, info.get());
}

}  // namespace

HRESULT RefuseProfile(const wchar_t* format, const std::wstring& problem) {
  try {
    // Large enough while the format inserts the problem once: a 20-character format with a
    // three-character placeholder and a 5-character problem needs 22 characters and the
    // terminator, and gets 26. A negative length from swprintf leaves the message empty.
    std::wstring message(std::wcslen(format) + problem.size() + 1, L'\0');
    const int length = std::swprintf(&message[0], message.size(), format, problem.c_str());
    message.resize(length > 0 ? static_cast<size_t>(length) : 0);
    OutputDebugStringW((message + L"\n").c_str());
    WriteStandardError(message + L"\r\n");
    SetComErrorInfo(message);
  } catch (const std::bad_alloc&) {
    // The refusal stands without its text.
  }
  return E_INVALIDARG;
}

}  // namespace soft_encoder

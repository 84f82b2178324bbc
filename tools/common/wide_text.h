// UTF-8 inside the tool, UTF-16 at the Windows API.
#pragma once

#include <string>

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
// The system's text for an error code, without the trailing line break.
std::string SystemErrorText(unsigned long code);

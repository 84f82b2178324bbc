// A behaviour profile that is refused, said where a developer sees it: the
// filter has no log, and an HRESULT cannot name the token that was wrong.
#pragma once

#include <windows.h>

#include <string>

namespace soft_encoder {

// Writes the message (format, one of kProfileRefusedAt..., with the parser's
// problem) to the process's standard error when it has one, to the debugger
// output, and as this thread's COM error info; answers E_INVALIDARG.
HRESULT RefuseProfile(const wchar_t* format, const std::wstring& problem);

}  // namespace soft_encoder

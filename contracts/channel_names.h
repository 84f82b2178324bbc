// The names of the frame channel's objects, each formatted with the process
// id in signed decimal. The section lives exactly as long as the process's
// session holds it: the bridge's helper asks for it by name to learn whether
// a session is still open (bridge/helper).
#pragma once

constexpr wchar_t kMappingNameFormat[] = L"%d_process";
constexpr wchar_t kReadyEventNameFormat[] = L"%d_r_event";
constexpr wchar_t kFreeEventNameFormat[] = L"%d_w_event";

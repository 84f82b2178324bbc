// The names of the frame channel's objects, each formatted with the process
// id in signed decimal. The 64-bit library opens its helper's section by
// this name to write a host's frames into the slots (bridge/x64), and lets
// it go before every opening and close: a handle kept elsewhere would keep
// the name, and the process's next opening would find it taken.
#pragma once

constexpr wchar_t kMappingNameFormat[] = L"%d_process";
constexpr wchar_t kReadyEventNameFormat[] = L"%d_r_event";
constexpr wchar_t kFreeEventNameFormat[] = L"%d_w_event";

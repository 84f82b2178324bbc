// The handles the helper is started with, their values in hex on its
// command line. The host made them inheritable for the start only; here they
// are made non-inheritable at once, so that no process the helper starts
// later (the library or a driver inside it may start one) holds the command
// block, the events or the host's process.
#pragma once

#include "common/win_handles.h"

UniqueHandle TakeInheritedHandle(const wchar_t* value);

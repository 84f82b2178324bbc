// The DLL's entries under HKEY_CLASSES_ROOT\CLSID: the filter's class id and
// its property page's, each an in-process server of this file, threading
// model Both.
#pragma once

#include <windows.h>

namespace soft_encoder {

HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace soft_encoder

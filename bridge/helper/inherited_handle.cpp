#include "bridge/helper/inherited_handle.h"

#include <cstdint>
#include <cwchar>

UniqueHandle TakeInheritedHandle(const wchar_t* value) {
  UniqueHandle handle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoul(value, nullptr, 16))));
  if (handle) SetHandleInformation(handle.get(), HANDLE_FLAG_INHERIT, 0);
  return handle;
}

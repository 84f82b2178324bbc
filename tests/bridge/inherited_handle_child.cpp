// Started by inherited_handle_test with an inheritable event's value: takes
// it over as the helper takes its handles and answers, in its exit code, what
// it holds then: 0 the event, kept from the processes it would start; 1
// the event, still inheritable; 2 no such handle.
#include <windows.h>

#include "bridge/helper/inherited_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 3;
  UniqueHandle event = TakeInheritedHandle(argv[1]);
  DWORD flags = 0;
  if (!GetHandleInformation(event.get(), &flags) || !SetEvent(event.get())) return 2;
  return (flags & HANDLE_FLAG_INHERIT) != 0 ? 1 : 0;
}

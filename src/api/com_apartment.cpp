#include "api/com_apartment.h"

#include <windows.h>
#include <objbase.h>

#include "api/session_record.h"

bool JoinComApartment() {
  if (comInitialized != 0) return true;
  const HRESULT joined = CoInitialize(nullptr);
  // The multithreaded apartment serves the graph as well; what must run in a
  // single-threaded one (the property frame) gets a thread of its own.
  if (joined == RPC_E_CHANGED_MODE) return true;
  if (FAILED(joined)) return false;
  comInitialized = 1;
  return true;
}

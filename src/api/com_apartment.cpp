#include "api/com_apartment.h"

#include <windows.h>
#include <objbase.h>

#include "api/session_record.h"

bool JoinComApartment() {
  if (comInitialized != 0) return true;
  const HRESULT joined = CoInitialize(nullptr);
  // The multithreaded apartment is used as it is. What must run in a
  // single-threaded one gets a thread of its own there: the property frame,
  // and the whole graph when the encoder's class asks for such an apartment.
  if (joined == RPC_E_CHANGED_MODE) return true;
  if (FAILED(joined)) return false;
  comInitialized = 1;
  return true;
}

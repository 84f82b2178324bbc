#include "api/com_apartment.h"

#include <windows.h>
#include <objbase.h>

namespace {
// The CoInitialize the library made, to be undone by the next close. COM is
// per thread, but this is the process's one record of it: a close undoes it
// on whichever thread closes, as it always has.
bool comInitialized = false;
}  // namespace

bool JoinComApartment() {
  if (comInitialized) return true;
  const HRESULT joined = CoInitialize(nullptr);
  // The multithreaded apartment is used as it is. What must run in a
  // single-threaded one gets a thread of its own there: the property frame,
  // and the whole graph when the encoder's class asks for such an apartment.
  if (joined == RPC_E_CHANGED_MODE) return true;
  if (FAILED(joined)) return false;
  comInitialized = true;
  return true;
}

void LeaveComApartment() {
  if (!comInitialized) return;
  CoUninitialize();
  comInitialized = false;
}

bool JoinedComApartment() { return comInitialized; }

bool ComApartmentRelease::Join() {
  if (!own) return JoinComApartment();
  const HRESULT joined = CoInitialize(nullptr);
  if (joined == RPC_E_CHANGED_MODE) return true;
  if (FAILED(joined)) return false;
  ownThread = GetCurrentThreadId();
  return true;
}

ComApartmentRelease::~ComApartmentRelease() {
  if (!own) {
    LeaveComApartment();
  } else if (ownThread != 0 && ownThread == GetCurrentThreadId()) {
    CoUninitialize();
  }
}

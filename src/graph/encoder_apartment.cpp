#include "graph/encoder_apartment.h"

#include <objbase.h>

#include <string>

#include "companions/encoder_filter.h"

namespace {

enum class Apartment { kNone, kMainSingleThreaded, kSingleThreaded, kMultithreaded };

Apartment CallersApartment() {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return Apartment::kNone;
  switch (type) {
    case APTTYPE_MAINSTA:
      return Apartment::kMainSingleThreaded;
    case APTTYPE_STA:
      return Apartment::kSingleThreaded;
    case APTTYPE_MTA:
      return Apartment::kMultithreaded;
    default:
      return Apartment::kNone;
  }
}

// COM's own reading: the value is compared without regard to case, and one
// that is not a string or is longer than any it knows counts as none.
ClassThreading ThreadingOfServerKey(HKEY server) {
  wchar_t value[16] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = REG_NONE;
  if (RegQueryValueExW(server, L"ThreadingModel", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return ClassThreading::kMainOnly;
  }
  if (_wcsicmp(value, L"Both") == 0) return ClassThreading::kBoth;
  if (_wcsicmp(value, L"Apartment") == 0) return ClassThreading::kApartment;
  if (_wcsicmp(value, L"Free") == 0) return ClassThreading::kFree;
  return ClassThreading::kMainOnly;
}

}  // namespace

ClassThreading EncoderClassThreading() {
  CLSID created = CLSID_AtiVideoEncoder;
  CLSID treatAs{};
  if (CoGetTreatAsClass(CLSID_AtiVideoEncoder, &treatAs) == S_OK) created = treatAs;
  wchar_t id[40] = {};
  StringFromGUID2(created, id, 40);
  const std::wstring path = std::wstring(L"CLSID\\") + id + L"\\InprocServer32";
  HKEY server = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &server) != ERROR_SUCCESS) {
    return ClassThreading::kUnregistered;
  }
  const ClassThreading threading = ThreadingOfServerKey(server);
  RegCloseKey(server);
  return threading;
}

bool MadeInPlaceHere(ClassThreading threading) {
  const Apartment here = CallersApartment();
  switch (threading) {
    case ClassThreading::kApartment:
      return here == Apartment::kMainSingleThreaded || here == Apartment::kSingleThreaded;
    case ClassThreading::kFree:
      return here == Apartment::kMultithreaded;
    case ClassThreading::kMainOnly:
      return here == Apartment::kMainSingleThreaded;
    case ClassThreading::kBoth:
    case ClassThreading::kUnregistered:
      break;
  }
  return true;
}

GraphHome GraphHomeFor(ClassThreading threading) {
  if (MadeInPlaceHere(threading)) return GraphHome::kCallingThread;
  if (threading == ClassThreading::kFree) return GraphHome::kOwnMultithreaded;
  // A single-threaded apartment of the library's own serves an
  // apartment-threaded class, and a main-threaded one too while no other
  // thread of the process is in one (the first becomes the main apartment).
  if (CallersApartment() == Apartment::kMultithreaded) return GraphHome::kOwnSingleThreaded;
  // A main-threaded class from another single-threaded apartment: the main
  // one is another thread's, and no thread of the library's own can be it.
  return GraphHome::kCallingThread;
}

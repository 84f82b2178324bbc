/*
 * Reads from the registry how an in-process class wants to be threaded, and compares that with the
 * calling thread's COM apartment. RegisteredClassThreading supplies the value the other two
 * functions take: MadeInPlaceHere judges the current thread by it, InPlaceApartment picks the flag
 * for a new one. Nothing is kept between calls.
 */
#include "common/class_threading.h"

#include <objbase.h>

#include <string>

namespace {

enum class Apartment { kNone, kMainSingleThreaded, kSingleThreaded, kMultithreaded };

Apartment CallersApartment() {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  // The call fails on a thread that has not entered COM. Such a thread, like one in a neutral
  // apartment, counts as kNone, which matches no class tied to an apartment.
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

// A value that is not a string, or longer than any COM knows, counts as none.
ClassThreading ThreadingOfServerKey(HKEY server) {
  wchar_t value[16] = {};
  // The last of the 16 characters is withheld from the query, so it stays zero and ends the loop
  // below even when the stored string has no terminator.
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = REG_NONE;
  if (RegQueryValueExW(server, L"ThreadingModel", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return ClassThreading::kMainOnly;
  }
  // The values COM knows are ASCII; any other character matches none of them.
  std::string text;
  for (const wchar_t* c = value; *c != L'\0'; ++c) text += *c < 0x80 ? static_cast<char>(*c) : '?';
  return ThreadingOfModel(text);
}

}  // namespace

ClassThreading RegisteredClassThreading(REFCLSID clsid) {
  CLSID created = clsid;
  CLSID treatAs{};
  // S_FALSE means the class has no TreatAs entry, so a test for mere success would replace the
  // class with an unset one.
  if (CoGetTreatAsClass(clsid, &treatAs) == S_OK) created = treatAs;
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
      // Kept apart from the apartment tests: "Both" suits every apartment, and an unregistered
      // class has no model to compare.
      break;
  }
  return true;
}

DWORD InPlaceApartment(ClassThreading threading) {
  return threading == ClassThreading::kFree ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
}

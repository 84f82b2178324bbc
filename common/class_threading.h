// How COM places the objects of an in-process class, by its ThreadingModel
// registration. COM makes an object on the calling thread only when the
// class allows the caller's apartment; otherwise it makes it in another
// apartment and hands back a proxy, whose pins a DirectShow graph cannot
// connect to its own filters. The library and norvdiag make the encoder
// filter where it is made in place.
#pragma once

#include <windows.h>

enum class ClassThreading {
  kBoth,          // "Both": in any apartment
  kApartment,     // "Apartment": in a single-threaded apartment
  kFree,          // "Free": in the multithreaded apartment
  kMainOnly,      // no value, or one COM does not know: in the process's main single-threaded apartment
  kUnregistered,  // no InprocServer32 key: creation fails wherever it is tried
};

// The class's registration, followed through TreatAs as creation follows it.
ClassThreading RegisteredClassThreading(REFCLSID clsid);

// Whether COM makes an object of such a class in place on the calling thread.
bool MadeInPlaceHere(ClassThreading threading);

// The apartment a new thread enters to make such a class in place:
// COINIT_MULTITHREADED for "Free", COINIT_APARTMENTTHREADED for the rest (for
// a main-threaded class only while no other thread of the process is in a
// single-threaded apartment, since the first one is the main one).
DWORD InPlaceApartment(ClassThreading threading);

// Where COM makes the objects of a registered in-process class in place:
// on the calling thread only when its ThreadingModel allows the caller's
// apartment; elsewhere behind a proxy, whose pins a DirectShow graph cannot
// connect to its own filters. The library and norvdiag make the encoder
// filter where it is made in place.
#pragma once

#include <windows.h>

#include "common/threading_model.h"

// The class's registration, followed through TreatAs as creation follows it.
ClassThreading RegisteredClassThreading(REFCLSID clsid);

// Whether COM makes an object of such a class in place on the calling thread.
bool MadeInPlaceHere(ClassThreading threading);

// The apartment a new thread enters to make such a class in place:
// COINIT_MULTITHREADED for "Free", COINIT_APARTMENTTHREADED for the rest (for
// a main-threaded class only while no other thread of the process is in a
// single-threaded apartment, since the first one is the main one).
DWORD InPlaceApartment(ClassThreading threading);

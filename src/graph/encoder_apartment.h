// Where the encoder filter is made in place. COM makes an in-process object
// on the calling thread only when its class's ThreadingModel allows the
// caller's apartment; otherwise it makes it in another apartment and hands
// back a proxy, whose pins a graph cannot connect to its own filters. A
// driver may register its filter "Apartment" (or not at all), so the graph is
// made where the class asks to live.
#pragma once

#include <windows.h>

// How COM places the objects of an in-process class, by its InprocServer32
// ThreadingModel value.
enum class ClassThreading {
  kBoth,          // "Both": in any apartment
  kApartment,     // "Apartment": in a single-threaded apartment
  kFree,          // "Free": in the multithreaded apartment
  kMainOnly,      // no value, or one COM does not know: in the process's main single-threaded apartment
  kUnregistered,  // no InprocServer32 key: creation fails wherever it is tried
};

// The encoder class's registration, followed through TreatAs as creation
// follows it.
ClassThreading EncoderClassThreading();

// The thread that makes the graph: the calling thread when the class is made
// in place in its apartment, else a thread of the library's own in the
// apartment the class asks for.
enum class GraphHome { kCallingThread, kOwnSingleThreaded, kOwnMultithreaded };
GraphHome GraphHomeFor(ClassThreading threading);

// Whether COM makes an object of this class in place on the calling thread.
// False only for a main-threaded class off the main apartment: the main
// apartment is then another thread's, which no thread of the library's own
// can become.
bool MadeInPlaceHere(ClassThreading threading);

// Where the session's graph is made: on the thread that opens the session
// when the encoder's class is made in place in its apartment, else on a
// thread of the library's own in the apartment the class asks for (a driver
// may register its filter "Apartment", or with no threading model).
#pragma once

#include "common/class_threading.h"

// The encoder class's registration.
ClassThreading EncoderClassThreading();

enum class GraphHome { kCallingThread, kOwnSingleThreaded, kOwnMultithreaded };
GraphHome GraphHomeFor(ClassThreading threading);

// For a thread of the library's own: the apartment it enters
// (COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED), and its name in lines.
DWORD ApartmentOf(GraphHome home);
const char* ApartmentName(GraphHome home);

// How COM reads an in-process class's ThreadingModel value, and so in which
// apartments it makes the class's objects in place (elsewhere it makes them
// in another apartment and hands back a proxy). Pure, in both trees: the
// library makes its graph by it, norvdiag judges a registration by it.
#pragma once

#include <string>

enum class ClassThreading {
  kBoth,          // "Both": in any apartment
  kApartment,     // "Apartment": in a single-threaded apartment
  kFree,          // "Free": in the multithreaded apartment
  kMainOnly,      // no value, or one COM does not know: in the process's main single-threaded apartment
  kUnregistered,  // no InprocServer32 key: creation fails wherever it is tried
};

// "Both", "Apartment" and "Free" in any case; anything else, the empty
// value among them, makes the class main-threaded.
ClassThreading ThreadingOfModel(const std::string& value);

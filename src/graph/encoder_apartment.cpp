#include "graph/encoder_apartment.h"

#include <objbase.h>

#include "encoder_filter.h"
#include "graph/graph_log_texts.h"

ClassThreading EncoderClassThreading() { return RegisteredClassThreading(CLSID_AtiVideoEncoder); }

GraphHome GraphHomeFor(ClassThreading threading) {
  if (MadeInPlaceHere(threading)) return GraphHome::kCallingThread;
  if (InPlaceApartment(threading) == COINIT_MULTITHREADED) return GraphHome::kOwnMultithreaded;
  // A single-threaded apartment of the library's own serves an
  // apartment-threaded class, and a main-threaded one too while no other
  // thread of the process is in one.
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MTA) return GraphHome::kOwnSingleThreaded;
  // A main-threaded class from another single-threaded apartment: the main
  // one is another thread's, and no thread of the library's own can be it.
  return GraphHome::kCallingThread;
}

DWORD ApartmentOf(GraphHome home) {
  return home == GraphHome::kOwnMultithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
}

const char* ApartmentName(GraphHome home) {
  return home == GraphHome::kOwnMultithreaded ? graph_text::kMultithreaded : graph_text::kSingleThreaded;
}

// Everything the diagnosis found, as plain data: the probe of the filter's
// registration and pins, its property page, its own stream and the library's
// run. The Windows shell fills it; the pure code judges and reports it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/norvdiag/core/bridge_facts.h"
#include "tools/norvdiag/core/stream_analysis.h"
#include "tools/norvdiag/core/system_facts.h"

namespace norvdiag {

struct PinFacts {
  std::string name;
  bool input = false;
  std::vector<std::string> mediaTypes;  // "major/subtype" of each type the pin offers
  bool acceptsI420 = false;             // input pins: QueryAccept of I420 at the asked size
};

struct FilterFacts {
  bool driverKey = false;
  std::string clsid;
  bool registered = false;
  std::string inprocServer;
  bool serverFileFound = false;  // the InprocServer32 file exists (or is found on the DLL path)
  std::string threadingModel;
  std::string treatAs;
  bool created = false;
  uint32_t createResult = 0;
  std::string name;
  std::vector<PinFacts> pins;
  bool propertyPages = false;
  std::vector<std::string> pageClsids;
};

struct ControlFacts {
  int id = 0;
  int32_t expectedKind = 0;  // the ControlKind the library drives it as
  bool found = false;
  std::string className;
  bool agrees = false;
};

struct PageFacts {
  bool checked = false;  // the filter offered pages, so a frame was asked for
  bool frameShown = false;
  std::vector<ControlFacts> controls;
};

struct StreamRun {
  bool ran = false;
  bool connected = false;
  std::string connectError;
  std::string outputType;  // the encoder's output type once connected
  int picturesAsked = 0;
  int picturesTaken = 0;  // pictures whose Receive succeeded
  int gopAsked = 0;
  int bFramesAsked = 0;
  bool globalHeadersAsked = false;  // the host takes the parameter sets out of band
  bool completed = false;  // end of stream reached the sink
  bool refused = false;    // the encoder's input failed a sample
  uint32_t refusedResult = 0;
  bool stalled = false;   // a delivery did not return in time
  bool aborted = false;   // the filter reported an error to the graph
  bool stopHung = false;  // IMediaControl::Stop did not return in time
  StreamFacts facts;
};

struct LibraryFacts {
  bool ran = false;
  bool loaded = false;
  std::string loadError;
  int32_t initResult = 0;
  bool initUnanswered = false;  // NORVInit did not return: initResult is no answer
  int framesIn = 0;
  int framesOut = 0;
  int32_t encodeResult = 0;        // the first nonzero answer of NORVEncode
  bool encodeUnanswered = false;   // a NORVEncode call did not return: encodeResult is no answer
  int64_t streamMilliseconds = 0;  // from the first NORVEncode to the last frame out
  bool stuck = false;              // an operation did not return in time
  std::string stuckIn;
  std::vector<FrameShape> frames;  // each frame delivered, unit by unit
};

struct Diagnosis {
  int width = 640;
  int height = 360;
  FilterFacts filter;
  PageFacts page;
  StreamRun stream;
  LibraryFacts library;
  // The same run from a host thread in the multithreaded apartment.
  LibraryFacts libraryMultithreaded;
  SystemFacts system;
  InstallFacts install;
  BridgeFacts bridge;
  // A call into the filter that did not return within the bound ("Run"),
  // after which nothing more was asked of it; empty when every call returned.
  std::string unreturnedCall;
  int callBoundSeconds = 0;
  // What norvdiag itself could not do for want of memory ("analysing the
  // encoder's stream"); the part it belongs to is left unjudged. Empty when
  // everything fitted.
  std::string outOfMemory;
  std::vector<std::string> problems;
};

// An output pin offers its type only once its input is connected: the type
// the stream ran with is filled in for pins that listed none.
void AddConnectedOutputType(Diagnosis& diagnosis);

// "combo box", "push button", "trackbar" or "check box".
const char* ControlKindName(int32_t kind);
// "0x80004005"
std::string HexResult(uint32_t result);

}  // namespace norvdiag

// norvdiag: which of the contracts Norvane.dll relies on does the encoder
// filter installed here break? Probes, drives and records, then reports.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/class_threading.h"
#include "common/com_ptr.h"
#include "encoder_filter.h"
#include "tools/common/page_table.h"
#include "tools/common/wide_text.h"
#include "tools/norvdiag/core/options.h"
#include "tools/norvdiag/core/own_problems.h"
#include "tools/norvdiag/core/problems.h"
#include "tools/norvdiag/core/report.h"
#include "tools/norvdiag/shell/bounded_call.h"
#include "tools/norvdiag/shell/filter_probe.h"
#include "tools/norvdiag/shell/library_run.h"
#include "tools/norvdiag/shell/output_target.h"
#include "tools/norvdiag/shell/page_check.h"
#include "tools/norvdiag/shell/recording_writer.h"
#include "tools/norvdiag/shell/stream_capture.h"
#include "tools/norvdiag/shell/system_probe.h"

namespace {

using namespace norvdiag;

// The property frame waits up to 7 s of its own for the frame to appear and close.
constexpr int kFrameOwnWaitSeconds = 7;

// A step that did not return is named in the report; nothing more is asked
// of the filter, and the step's thread keeps what it uses.
bool Bounded(const char* name, int seconds, Diagnosis& d, std::function<void()> call, bool singleThreaded = false) {
  if (ReturnsWithin(seconds, std::move(call), singleThreaded)) return true;
  d.unreturnedCall = name;
  d.callBoundSeconds = seconds;
  return false;
}

// The filter's part: probe, page, its own stream (its samples into
// `recording` when set), every call into the filter bounded. The filter is
// released before the library makes its own.
void DiagnoseFilter(const Options& o, Diagnosis& d, std::shared_ptr<RecordingWriter> recording) {
  auto filter = std::make_shared<ComPtr<IBaseFilter>>();
  ProbeRegistration(d.filter);
  // Each bounded call fills a copy of its own, taken into the report once it
  // has returned: one that returns late writes into nothing the report reads.
  auto facts = std::make_shared<FilterFacts>(d.filter);
  const int width = o.width, height = o.height;
  // Created in the apartment its class asks for, as the library creates it:
  // a single-threaded one unless the class is registered "Free". It is then
  // made in place, not behind a proxy bound to another apartment, whose pins
  // would not connect.
  const bool singleThreaded =
      InPlaceApartment(RegisteredClassThreading(CLSID_AtiVideoEncoder)) == COINIT_APARTMENTTHREADED;
  if (!Bounded(
          "Creating the filter", o.timeoutSeconds, d,
          [filter, facts, width, height] { ProbeFilter(width, height, *facts, filter.get()); }, singleThreaded))
    return;
  d.filter = *facts;
  if (!d.filter.created) return;
  auto page = std::make_shared<PageFacts>(d.page);
  const PageChoices choices{GopChoiceIndex(o.gop), o.bFrames};
  if (!Bounded("The property frame", o.timeoutSeconds + kFrameOwnWaitSeconds, d,
               [filter, page, choices] { CheckPropertyPage(filter->get(), choices, *page); }, true))
    return;
  d.page = *page;
  d.stream.gopAsked = o.gop;
  d.stream.bFramesAsked = o.bFrames;
  d.stream.globalHeadersAsked = o.globalHeaders;
  d.callBoundSeconds = o.timeoutSeconds;
  CaptureEncoderStream(filter->get(),
                       StreamRequest{o.width, o.height, o.frames, o.timeoutSeconds, std::move(recording)}, d.stream,
                       d.unreturnedCall, d.outOfMemory);
}

bool WriteWholeFile(const std::string& path, const void* bytes, size_t size) {
  FILE* file = _wfopen(Utf8ToWide(path).c_str(), L"wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

int Diagnose(const std::vector<std::string>& args) {
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    std::fprintf(stderr, "norvdiag: %s\n\n%s", error.c_str(), UsageText().c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return kExitOk;
  }
  if ((!options.jsonPath.empty() && !CheckOutputTarget("--json", options.jsonPath, error)) ||
      (!options.recordPath.empty() && !CheckOutputTarget("--record", options.recordPath, error))) {
    std::fprintf(stderr, "norvdiag: %s\n", error.c_str());
    return kExitFailed;
  }
  // The property frame needs a single-threaded apartment.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fputs("norvdiag: COM could not be initialised\n", stderr);
    return kExitFailed;
  }
  std::shared_ptr<RecordingWriter> recording;
  if (!options.recordPath.empty()) {
    recording = std::make_shared<RecordingWriter>();
    if (!recording->Create(options.recordPath, error)) {
      std::fprintf(stderr, "norvdiag: %s\n", error.c_str());
      return kExitFailed;
    }
  }
  Diagnosis d;
  d.width = options.width;
  d.height = options.height;
  GatherSystemFacts(d.system);
  DiagnoseFilter(options, d, recording);
  AddConnectedOutputType(d);
  GatherModuleFacts(d.filter, d.install);
  GatherBridgeFacts(d.bridge);
  // After a filter that did not return, the library would meet it stuck.
  const bool filterReturned = d.unreturnedCall.empty();
  bool libraryReturned = true;
  if (d.filter.created && options.library && filterReturned) {
    LibraryRequest request{options.width, options.height,  options.frames,
                           options.gop,   options.bFrames, options.timeoutSeconds};
    std::string outOfMemory;
    libraryReturned = RunThroughLibrary(request, d.library, outOfMemory);
    // A host may call from the multithreaded apartment, which reaches a
    // filter of some threading models only through the library's own thread.
    request.multithreadedHost = true;
    if (libraryReturned) libraryReturned = RunThroughLibrary(request, d.libraryMultithreaded, outOfMemory);
    if (d.outOfMemory.empty()) d.outOfMemory = outOfMemory;
  }
  // The probe creates the filter once more, unbounded: only a filter none of
  // whose calls hung is asked for again.
  if (d.filter.created && options.library && filterReturned && libraryReturned) ProbeLibrary(d.install);
  d.problems = FindProblems(d);
  for (std::string& problem : OwnProblems(d)) d.problems.push_back(std::move(problem));

  std::fputs(TextReport(d).c_str(), stdout);
  std::fflush(stdout);
  int code = !filterReturned || !d.outOfMemory.empty() ? kExitFailed : d.problems.empty() ? kExitOk : kExitProblems;
  const std::string json = options.jsonPath.empty() ? std::string() : JsonReport(d);
  if (!options.jsonPath.empty() && !WriteWholeFile(options.jsonPath, json.data(), json.size())) {
    std::fprintf(stderr, "norvdiag: cannot write %s\n", options.jsonPath.c_str());
    code = kExitFailed;
  }
  if (recording && !recording->Finish(error)) {
    std::fprintf(stderr, "norvdiag: %s\n", error.c_str());
    code = kExitFailed;
  }
  // A thread still inside the library or the filter would hold an orderly
  // exit forever.
  if (!libraryReturned || !filterReturned) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  CoUninitialize();
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // What the steps do not catch themselves (the report's own text, at the
  // very end of the memory) still ends with a word, not an abort.
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
    return Diagnose(args);
  } catch (const std::bad_alloc&) {
    std::fputs("norvdiag: out of memory\n", stderr);
    return kExitFailed;
  }
}

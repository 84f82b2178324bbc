// norvdiag: which of the contracts Norvane.dll relies on does the encoder
// filter installed here break? Probes, drives and records, then reports.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "tools/common/page_table.h"
#include "tools/common/wide_text.h"
#include "tools/norvdiag/filter_probe.h"
#include "tools/norvdiag/json_target.h"
#include "tools/norvdiag/library_run.h"
#include "tools/norvdiag/options.h"
#include "tools/norvdiag/page_check.h"
#include "tools/norvdiag/problems.h"
#include "tools/norvdiag/report.h"
#include "tools/norvdiag/stream_capture.h"
#include "tools/norvdiag/system_probe.h"

namespace {

using namespace norvdiag;

// The filter's part: probe, page, its own stream. The filter is released
// before the library makes its own.
void DiagnoseFilter(const Options& o, Diagnosis& d) {
  ComPtr<IBaseFilter> filter;
  ProbeFilter(o.width, o.height, d.filter, &filter);
  if (!d.filter.created) return;
  CheckPropertyPage(filter.get(), PageChoices{KeyFrameChoiceIndex(o.gop), o.bFrames}, d.page);
  d.stream.gopAsked = o.gop;
  d.stream.bFramesAsked = o.bFrames;
  CaptureEncoderStream(filter.get(), StreamRequest{o.width, o.height, o.frames, o.timeoutSeconds}, d.stream);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  FILE* file = _wfopen(Utf8ToWide(path).c_str(), L"wb");
  if (!file) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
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
  if (!options.jsonPath.empty() && !CheckJsonTarget(options.jsonPath, error)) {
    std::fprintf(stderr, "norvdiag: %s\n", error.c_str());
    return kExitFailed;
  }
  // The property frame needs a single-threaded apartment.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fputs("norvdiag: COM could not be initialised\n", stderr);
    return kExitFailed;
  }
  Diagnosis d;
  d.width = options.width;
  d.height = options.height;
  GatherSystemFacts(d.system);
  DiagnoseFilter(options, d);
  AddConnectedOutputType(d);
  GatherModuleFacts(d.filter, d.install);
  // After a filter that would not stop, the library would meet it stuck.
  bool libraryReturned = true;
  if (d.filter.created && options.library && !d.stream.stopHung)
    libraryReturned = RunThroughLibrary(LibraryRequest{options.width, options.height, options.frames, options.gop,
                                                       options.bFrames, options.timeoutSeconds},
                                        d.library);
  // The probe creates the filter once more: only one that came and went
  // without hanging is asked for again.
  if (d.filter.created && options.library && libraryReturned && !d.stream.stopHung) ProbeLibrary(d.install);
  d.problems = FindProblems(d);

  std::fputs(TextReport(d).c_str(), stdout);
  std::fflush(stdout);
  int code = d.problems.empty() ? kExitOk : kExitProblems;
  if (!options.jsonPath.empty() && !WriteTextFile(options.jsonPath, JsonReport(d))) {
    std::fprintf(stderr, "norvdiag: cannot write %s\n", options.jsonPath.c_str());
    code = kExitFailed;
  }
  // A thread still inside the library or the filter would hold an orderly
  // exit forever.
  if (!libraryReturned || d.stream.stopHung) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  CoUninitialize();
  return code;
}

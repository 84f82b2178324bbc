// norvdiag's command line and exit codes.
#pragma once

#include <string>
#include <vector>

namespace norvdiag {

enum ExitCode : int {
  kExitOk = 0,        // nothing the library relies on is broken
  kExitProblems = 1,  // the report lists problems
  kExitUsage = 2,     // the command line was not understood
  kExitFailed = 3,    // the diagnosis itself could not run (COM, its files, a call that hung, memory)
};

struct Options {
  int width = 640;
  int height = 360;
  int frames = 60;
  int gop = 12;
  int bFrames = 0;
  int timeoutSeconds = 10;
  bool library = true;
  bool globalHeaders = false;
  std::string jsonPath;    // UTF-8; empty: no JSON
  std::string recordPath;  // UTF-8; empty: no recording of the filter's samples
  bool help = false;
  bool version = false;
};

// False with error set when an argument is unknown or its value is bad.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The --help text; the key-frame intervals come from the page's table.
std::string UsageText();

}  // namespace norvdiag

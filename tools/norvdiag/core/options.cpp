/*
 * Turns the command line into an Options, or into one error message that says what was wrong and
 * what is accepted. ParseOptions goes from left to right and stops at the first bad argument.
 * Options with a value are looked up in Accepted, then checked by IntProblem, SizeProblem or
 * GopProblem, which return an empty string for success and write their result only then. Values
 * set before an error stay set, so the Options should be used only when ParseOptions returns true.
 */
#include "tools/norvdiag/core/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tools/common/page_table.h"

namespace norvdiag {

// The key-frame intervals are fetched, but the defaults are typed into the text and must be kept
// equal to the initial values in Options.
std::string UsageText() {
  return "usage: norvdiag [--size WxH] [--frames N] [--gop N] [--b-frames N] [--timeout S]\n"
    "                [--no-library] [--global-headers] [--json FILE] [--record FILE]\n"
    "                [--version] [--help]\n"
    "\n"
    "Examines the H.264 encoder filter installed on this machine against every contract\n"
    "Norvane.dll relies on: its registration, pins and media types, its property page's\n"
    "controls, its own stream (time stamps, delay, packaging, delimiters, SEI, slices,\n"
    "B-frames, IDR interval, parameter sets), and a run through Norvane.dll itself.\n"
    "It also reports the 64-bit bridge beside Norvane.dll (x64\\Norvane.dll and its 32-bit\n"
    "helper norvbridge32.exe) and which process loads what for a 64-bit host.\n"
    "\n"
    "  --size WxH     picture size of the test stream (default 640x360)\n"
    "  --frames N     pictures of the moving test pattern (default 60)\n"
    "  --gop N        IDR interval asked through the page: " +
         KeyFrameChoicesText() + " (default 12)\n"
    "  --b-frames N   B-frame count asked through the page (default 0)\n"
    "  --timeout S    seconds to wait for a stream before calling it stalled (default 10)\n"
    "  --no-library   skip the run through Norvane.dll\n"
    "  --global-headers  judge the parameter sets for a host that takes them out of band\n"
    "  --json FILE    also write the facts as JSON to FILE (its folder must exist)\n"
    "  --record FILE  also write the filter's own samples, exactly as delivered, to FILE\n"
    "                 (the NORVREC1 format; attach it to a problem report; its folder must exist)\n"
    "  --version      norvdiag's version and that of the Norvane.dll found here\n"
    "\n"
    "Exit codes: 0 nothing the library relies on is broken; 1 problems were found (the\n"
    "report lists them); 2 bad command line; 3 the diagnosis could not run. A software\n"
    "encoder filter without the hardware driver is a sound install: its verdict says so.\n";
}

namespace {

// What is wrong with text as a whole number from low to high; empty when
// nothing is.
std::string IntProblem(const std::string& text, int low, int high, int& out) {
  // Without this check strtol would read empty text as 0 with nothing left over, and --b-frames
  // would accept it.
  if (text.empty()) return "it is empty";
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Anything left after the digits fails, as in "12a", and so does text without digits, where end
  // stays at the start. strtol itself skips a leading space and takes a plus sign, so these are
  // refused by hand. A minus sign passes here and is left to the range check.
  if (*end != '\0' || text[0] == '+' || text[0] == ' ') return "it is not a whole number";
  // Compared as long, before the cast. strtol answers a number too large for it with the largest
  // long, which is above each high used here, so overflow counts as out of range.
  if (value < low || value > high) return "it is out of range";
  out = static_cast<int>(value);
  return {};
}

// Splits at the first small x: "640x360" gives 640 and 360, while "640x360x2" fails because
// "360x2" is no whole number. Both outputs are written together at the end, so a bad height leaves
// the width alone too.
std::string SizeProblem(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return "it is not written WxH";
  int w = 0;
  int h = 0;
  if (!IntProblem(text.substr(0, x), 16, 4096, w).empty()) return "the width is not a whole number from 16 to 4096";
  if (!IntProblem(text.substr(x + 1), 16, 4096, h).empty()) return "the height is not a whole number from 16 to 4096";
  if (w % 2 != 0 || h % 2 != 0) return "the width and height must be even";
  width = w;
  height = h;
  return {};
}

std::string GopProblem(const std::string& text, int& gop) {
  int value = 0;
  if (!IntProblem(text, 0, 1 << 30, value).empty()) return "it is not a whole number";
  // The number must be one the property page offers; a negative index means it is not among them.
  if (GopChoiceIndex(value) < 0) return "the encoder's property page offers no such key-frame interval";
  gop = value;
  return {};
}

// What each option with a value accepts, for the messages; empty for a
// name that is no such option.
std::string Accepted(const std::string& option) {
  // The ranges are written here for the messages and again in the checks of ParseOptions and
  // SizeProblem, so a change must be made in both places.
  if (option == "--size") return "WxH, both even and from 16 to 4096 (e.g. 640x360)";
  if (option == "--frames") return "a whole number from 1 to 100000";
  if (option == "--gop") return "one of " + KeyFrameChoicesText();
  if (option == "--b-frames") return "a whole number from 0 to 16";
  if (option == "--timeout") return "seconds, a whole number from 1 to 3600";
  if (option == "--json" || option == "--record") return "a file name";
  return {};
}

// Windows file names do not tell case apart.
bool SameFileName(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts are needed because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Flags do not end the loop, so a bad argument after --help is still an error. An option given
// twice keeps its last value.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    if (arg == "--no-library") {
      o.library = false;
      continue;
    }
    if (arg == "--global-headers") {
      o.globalHeaders = true;
      continue;
    }
    const std::string accepts = Accepted(arg);
    if (accepts.empty()) {
      error = "unknown argument " + arg +
              "; norvdiag takes --size, --frames, --gop, --b-frames, --timeout, --no-library, --global-headers, "
              "--json, --record, --version and --help";
      return false;
    }
    // Checked before the index moves on, so that args[++i] stays within the list. The next
    // argument is taken as the value even if it looks like an option.
    if (i + 1 == args.size()) {
      error = arg + " needs a value: " + accepts;
      return false;
    }
    const std::string& value = args[++i];
    std::string problem;
    // The test for an empty value stands before the two file options because an empty path in
    // Options means that no file was asked for.
    if (arg == "--size")
      problem = SizeProblem(value, o.width, o.height);
    else if (arg == "--frames")
      problem = IntProblem(value, 1, 100000, o.frames);
    else if (arg == "--gop")
      problem = GopProblem(value, o.gop);
    else if (arg == "--b-frames")
      problem = IntProblem(value, 0, 16, o.bFrames);
    else if (arg == "--timeout")
      problem = IntProblem(value, 1, 3600, o.timeoutSeconds);
    else if (value.empty())
      problem = "it is empty";
    else if (arg == "--json")
      o.jsonPath = value;
    else
      o.recordPath = value;
    if (!problem.empty()) {
      error = "bad value for " + arg + ": \"" + value + "\": " + problem + "; it takes " + accepts;
      return false;
    }
  }
  // The recording is written during the run and the report after it: in one
  // file the report would take the recording's place.
  if (!o.jsonPath.empty() && SameFileName(o.jsonPath, o.recordPath)) {
    error = "--json and --record both name " + o.recordPath + "; each needs a file of its own";
    return false;
  }
  return true;
}

}  // namespace norvdiag

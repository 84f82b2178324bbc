/*
 * Turns the command line into Options, or into one error text for the first argument that is
 * wrong. ParseOptions walks the arguments once, and the small parsers check syntax and range
 * together. Options keeps its defaults for whatever is not named, and a repeated option overrides
 * the earlier one.
 */
#include "tools/norvdiag/options.h"

#include <cstdlib>

#include "companions/encoder_page.h"

namespace norvdiag {

const char kUsage[] =
    "usage: norvdiag [--size WxH] [--frames N] [--gop N] [--b-frames N] [--timeout S]\n"
    "                [--no-library] [--global-headers] [--json FILE] [--record FILE]\n"
    "\n"
    "Examines the H.264 encoder filter installed on this machine against every contract\n"
    "Norvane.dll relies on: its registration, pins and media types, its property page's\n"
    "controls, its own stream (time stamps, delay, packaging, delimiters, SEI, slices,\n"
    "B-frames, IDR interval, parameter sets), and a run through Norvane.dll itself.\n"
    "\n"
    "  --size WxH     picture size of the test stream (default 640x360)\n"
    "  --frames N     pictures of the moving test pattern (default 60)\n"
    "  --gop N        IDR interval asked through the page: 0, 12, 15, 50 or 60 (default 12)\n"
    "  --b-frames N   B-frame count asked through the page (default 0)\n"
    "  --timeout S    seconds to wait for a stream before calling it stalled (default 10)\n"
    "  --no-library   skip the run through Norvane.dll\n"
    "  --global-headers  judge the parameter sets for a host that takes them out of band\n"
    "  --json FILE    also write the facts as JSON to FILE\n"
    "  --record FILE  also write the filter's own samples, exactly as delivered, to FILE\n"
    "                 (the NORVREC1 format; attach it to a problem report)\n"
    "\n"
    "Exit codes: 0 nothing the library relies on is broken; 1 problems were found (the\n"
    "report lists them); 2 bad command line; 3 the diagnosis could not run.\n";

namespace {

// Accepts a decimal number that fills the whole text, so "12x" fails. The empty text is refused
// first, because strtol would read it as 0. A number too large for long comes back as its limit
// and fails the range test. On failure out keeps its value.
bool ParseInt(const std::string& text, int low, int high, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// Both sides must be even, as I420 halves them for chroma. Width and height may already be written
// when a later test fails, so the caller must drop them.
bool ParseSize(const std::string& text, int& width, int& height) {
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), 16, 4096, width) && ParseInt(text.substr(x + 1), 16, 4096, height) &&
         width % 2 == 0 && height % 2 == 0;
}

}  // namespace

// Gives the position in the page's list of choices, or -1 for an interval the page does not offer.
int GopChoiceIndex(int gop) {
  for (int i = 0; i < kGopChoiceCount; ++i) {
    if (gopSizeChoices[i] == gop) return i;
  }
  return -1;
}

// On false, o may hold the options read so far and must not be used. Help does not end the loop: a
// bad argument after it is still an error.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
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
    // This list and the chain below must agree. The chain ends in a plain else for --record, so an
    // option added here without its own branch would set the record path.
    bool known = arg == "--size" || arg == "--frames" || arg == "--gop" || arg == "--b-frames" || arg == "--timeout" ||
                 arg == "--json" || arg == "--record";
    if (!known) {
      error = "unknown argument " + arg;
      return false;
    }
    if (i + 1 == args.size()) {
      error = arg + " needs a value";
      return false;
    }
    // Steps over the value, so the loop does not read it as an option. It is taken as it is, even
    // when it begins with dashes.
    const std::string& value = args[++i];
    bool ok = true;
    if (arg == "--size")
      ok = ParseSize(value, o.width, o.height);
    else if (arg == "--frames")
      ok = ParseInt(value, 1, 100000, o.frames);
    else if (arg == "--gop")
      ok = ParseInt(value, 0, 60, o.gop) && GopChoiceIndex(o.gop) >= 0;
    else if (arg == "--b-frames")
      ok = ParseInt(value, 0, 16, o.bFrames);
    else if (arg == "--timeout")
      ok = ParseInt(value, 1, 3600, o.timeoutSeconds);
    else if (arg == "--json")
      o.jsonPath = value;
    else
      o.recordPath = value;
    if (!ok) {
      error = "bad value for " + arg + ": " + value;
      return false;
    }
  }
  return true;
}

}  // namespace norvdiag

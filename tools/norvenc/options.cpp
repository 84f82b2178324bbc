#include "tools/norvenc/options.h"

#include <cstdint>

namespace {

constexpr char kVersion[] = "1.0.0";

bool ParseInt(std::string_view text, int64_t maxValue, int64_t& value) {
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > maxValue) return false;
  }
  value = v;
  return true;
}

bool ParseInt32(std::string_view text, int32_t& value) {
  int64_t v = 0;
  if (!ParseInt(text, INT32_MAX, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool ParseRate(std::string_view text, int32_t& bitsPerSecond) {
  int64_t scale = 1;
  int scaleDigits = 0;
  if (!text.empty()) {
    const char last = text.back();
    if (last == 'k' || last == 'K') {
      scale = 1000;
      scaleDigits = 3;
    } else if (last == 'm' || last == 'M') {
      scale = 1000000;
      scaleDigits = 6;
    }
    if (scale != 1) text.remove_suffix(1);
  }
  const size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (dot != std::string_view::npos && fraction.empty()) return false;
  // A fraction must still come to whole bits.
  if (static_cast<int>(fraction.size()) > scaleDigits) return false;
  int64_t wholeValue = 0;
  if (!ParseInt(whole, INT32_MAX, wholeValue)) return false;
  int64_t fractionValue = 0;
  if (!fraction.empty() && !ParseInt(fraction, INT32_MAX, fractionValue)) return false;
  int64_t fractionScale = scale;
  for (size_t i = 0; i < fraction.size(); ++i) fractionScale /= 10;
  const int64_t total = wholeValue * scale + fractionValue * fractionScale;
  if (total > INT32_MAX) return false;
  bitsPerSecond = static_cast<int32_t>(total);
  return true;
}

bool ParseOptions(const std::vector<std::string>& args, EncodeOptions& options, std::string& error) {
  EncodeOptions o;
  bool haveInput = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      if (haveInput) {
        error = "more than one input given (\"" + o.input + "\" and \"" + arg + "\")";
        return false;
      }
      o.input = arg;
      haveInput = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value is the same as --name value.
    std::string inlineValue;
    bool hasInlineValue = false;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
      hasInlineValue = true;
    }
    auto value = [&](std::string& out) {
      if (hasInlineValue) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto flag = [&]() {
      if (hasInlineValue) error = arg + " takes no value";
      return !hasInlineValue;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      if (!flag()) return false;
      o.action = EncodeOptions::Action::kHelp;
    } else if (arg == "-V" || arg == "--version") {
      if (!flag()) return false;
      o.action = EncodeOptions::Action::kVersion;
    } else if (arg == "-q" || arg == "--quiet") {
      if (!flag()) return false;
      o.quiet = true;
    } else if (arg == "--global-header") {
      if (!flag()) return false;
      o.globalHeader = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(o.output)) return false;
      if (o.output.empty()) {
        error = arg + " needs a file name, or - for stdout";
        return false;
      }
    } else if (arg == "--bitrate" || arg == "--tolerance") {
      if (!value(v)) return false;
      int32_t& target = arg == "--bitrate" ? o.bitRate : o.tolerance;
      if (!ParseRate(v, target)) {
        error = arg + " \"" + v + "\" is not a rate in bits/s (e.g. 2000000, 2000k, 2M)";
        return false;
      }
    } else if (arg == "--keyint" || arg == "--bframes" || arg == "--timeout") {
      if (!value(v)) return false;
      int32_t& target = arg == "--keyint" ? o.keyint : arg == "--bframes" ? o.bframes : o.timeoutSeconds;
      if (!ParseInt32(v, target)) {
        error = arg + " \"" + v + "\" is not a whole number >= 0";
        return false;
      }
    } else if (arg == "--frames") {
      if (!value(v)) return false;
      if (!ParseInt(v, INT64_MAX / 10, o.frames) || o.frames == 0) {
        error = arg + " \"" + v + "\" is not a whole number >= 1";
        return false;
      }
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (o.action == EncodeOptions::Action::kEncode) {
    if (!haveInput) {
      error = "no input given: name a .y4m file, or - for stdin";
      return false;
    }
    if (o.output.empty()) {
      error = "no output given: -o FILE.h264, or -o - for stdout";
      return false;
    }
    if (o.globalHeader && o.bitRate == 0) {
      error = "--global-header needs a nonzero --bitrate: the library learns the parameter sets ahead of the first frame only then";
      return false;
    }
  }
  options = o;
  return true;
}

std::string VersionText() {
  return std::string("norvenc ") + kVersion + ", the Norvane host tool (YUV4MPEG2 in, H.264 Annex B out)\n";
}

std::string UsageText() {
  return
      "Usage: norvenc [options] INPUT.y4m -o OUTPUT.h264\n"
      "Encodes YUV4MPEG2 4:2:0 video to H.264 (Annex B) through Norvane.dll.\n"
      "INPUT or OUTPUT may be - for stdin or stdout, e.g.\n"
      "  ffmpeg -i in.mp4 -f yuv4mpegpipe - | norvenc - -o out.h264\n"
      "Size, frame rate (F, 25 fps when absent) and pixel aspect (A) come from the\n"
      "stream header. Width and height must be even. Interlaced input is encoded\n"
      "frame by frame as progressive pictures.\n"
      "\n"
      "Options:\n"
      "  -o, --output FILE    where the H.264 stream goes (- for stdout)\n"
      "      --bitrate RATE   target bit rate in bits/s, k and M suffixes allowed\n"
      "                       (2000000, 2000k, 2M) [2M]\n"
      "      --tolerance RATE bit rate tolerance in bits/s [4M]\n"
      "      --keyint N       key-frame interval in frames [12]\n"
      "      --bframes N      maximum consecutive B-frames [0]\n"
      "      --global-header  write SPS/PPS once at the front, from NORVGetSPSPPS\n"
      "                       (needs a nonzero --bitrate)\n"
      "      --frames N       encode at most N frames\n"
      "      --timeout S      give up when one library call takes longer than S\n"
      "                       seconds; 0 waits for ever (use it with MANUAL=TRUE\n"
      "                       in norv.cfg) [120]\n"
      "  -q, --quiet          no progress line and no summary\n"
      "  -h, --help           this text\n"
      "  -V, --version        the version\n"
      "\n"
      "Norvane.dll reads norv.cfg and writes norv.log in the current directory.\n"
      "\n"
      "Exit codes:\n"
      "  0 success\n"
      "  1 bad command line\n"
      "  2 input cannot be opened, or is not a readable YUV4MPEG2 stream\n"
      "  3 input not supported (not 4:2:0, odd or too large a size)\n"
      "  4 input truncated: the complete frames before the cut were encoded\n"
      "  5 output cannot be opened or written\n"
      "  6 Norvane.dll not found, not loadable, or without its exports\n"
      "  7 NORVInit failed (see norv.log)\n"
      "  8 encoding or closing failed (see norv.log)\n"
      "  9 a library call did not return within --timeout\n";
}

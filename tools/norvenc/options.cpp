/*
 * Turns the argument list into an EncodeOptions in two stages. A reader walks the arguments from
 * left to right and stores each value as it is parsed; a check then looks at the finished set for
 * what is missing or does not fit together, so options may come in any order. Both stages stop at
 * the first error and leave its text in the caller's string. The number parsers underneath take
 * plain digits with an upper limit, and the rate and size parsers are built on them.
 */
#include "tools/norvenc/options.h"

#include <cstdint>
#include <optional>

#include "tools/common/page_table.h"
#include "tools/norvenc/frame_reader.h"

namespace {

// Takes digits only, so a sign, a space or a decimal point fails, and value keeps its old content
// on failure. The limit is tested after each digit, so a long number is refused as soon as it
// passes maxValue.
bool ParseInt(std::string_view text, int64_t maxValue, int64_t& value) {
  // Without this test the loop would run zero times and empty text would read as 0.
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

// The suffix sets both the multiplier and how many fraction digits can still come to whole bits:
// three for k, six for M, none without a suffix. "2.5M" has whole 2 and fraction 5, giving 2 *
// 1000000 + 5 * 100000 = 2500000, while "1.5" is refused.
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
  // Without a dot, find returns npos and substr then takes the entire text as the whole part.
  const size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // "2." is refused here; ".5M" fails further down, because its whole part is empty.
  if (dot != std::string_view::npos && fraction.empty()) return false;
  // A fraction must still come to whole bits.
  if (static_cast<int>(fraction.size()) > scaleDigits) return false;
  int64_t wholeValue = 0;
  if (!ParseInt(whole, INT32_MAX, wholeValue)) return false;
  int64_t fractionValue = 0;
  if (!fraction.empty() && !ParseInt(fraction, INT32_MAX, fractionValue)) return false;
  // Dividing once per digit keeps leading zeros significant: "1.05k" has the fraction value 5 and
  // the scale 1000 / 100 = 10, so it comes to 1000 + 50 = 1050.
  int64_t fractionScale = scale;
  for (size_t i = 0; i < fraction.size(); ++i) fractionScale /= 10;
  // The whole part is at most 2^31 - 1 and the scale at most 1000000, so the sum fits 64 bits and
  // can be compared before it is narrowed. "3000M" gets this far and is refused by the next test.
  const int64_t total = wholeValue * scale + fractionValue * fractionScale;
  if (total > INT32_MAX) return false;
  bitsPerSecond = static_cast<int32_t>(total);
  return true;
}

bool ParseFrameRate(std::string_view text, int32_t& num, int32_t& den) {
  const size_t slash = text.find('/');
  int64_t n = 0;
  int64_t d = 1;
  // The two terms are stored as typed, not reduced: 50/2 stays 50/2. A decimal in either term
  // fails, as ParseInt takes no dot.
  if (slash != std::string_view::npos) {
    if (!ParseInt(text.substr(0, slash), INT32_MAX, n) || !ParseInt(text.substr(slash + 1), INT32_MAX, d)) return false;
  } else {
    // A decimal keeps its digits: 29.97 is 2997/100.
    const size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Six fraction digits hold d to 1000000 at most, which keeps n * d below well within 64 bits.
    if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 6)) return false;
    int64_t fractionValue = 0;
    if (!ParseInt(whole, INT32_MAX, n) || (!fraction.empty() && !ParseInt(fraction, INT32_MAX, fractionValue)))
      return false;
    for (size_t i = 0; i < fraction.size(); ++i) d *= 10;
    // For 29.97, n is 29 and d is 100, so n becomes 29 * 100 + 97 = 2997. Every extra digit
    // narrows the range: 2500 is accepted, but 2500.000000 would need the numerator 2500000000 and
    // is refused.
    n = n * d + fractionValue;
    if (n > INT32_MAX) return false;
  }
  // Zero can come from "0", "0.0" or either side of a slash; TimingOfFrameRate relies on both
  // terms being above 0.
  if (n == 0 || d == 0) return false;
  num = static_cast<int32_t>(n);
  den = static_cast<int32_t>(d);
  return true;
}

namespace {

// "640x360" into its two numbers, each 1 to the largest size read.
bool ParseResolution(std::string_view text, int32_t& width, int32_t& height) {
  // Only a lower-case x separates the numbers. A second one, as in "640x360x2", stays in the
  // height text and makes ParseInt fail.
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  int64_t w = 0;
  int64_t h = 0;
  // Range is all that is tested here; an odd width or height passes.
  if (!ParseInt(text.substr(0, x), kMaxFrameDimension, w) || !ParseInt(text.substr(x + 1), kMaxFrameDimension, h) ||
      w == 0 || h == 0)
    return false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

// Whether name ends in the lower-case extension, in any case.
bool HasExtension(const std::string& name, std::string_view extension) {
  // The sizes are unsigned, so for a shorter name the subtraction below would wrap.
  if (name.size() < extension.size()) return false;
  std::string tail = name.substr(name.size() - extension.size());
  // Folds ASCII letters by hand, so the result does not depend on the locale.
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == extension;
}

bool EndsWithYuv(const std::string& name) { return HasExtension(name, ".yuv"); }

// Reads argv[1..] into options one argument at a time, x264/ffmpeg style:
// the one argument that is not an option is the input, "--" ends the options.
class CommandLineReader {
 public:
  // Keeps references to all three arguments, so they must outlive the reader.
  CommandLineReader(const std::vector<std::string>& args, EncodeOptions& options, std::string& error)
      : args_(args), options_(options), error_(error) {}

  bool ReadAll() {
    while (next_ < args_.size()) {
      // next_ moves on before the option is handled, so Value() finds the argument after it.
      const std::string& arg = args_[next_++];
      // A lone "-" is too short to be an option and becomes the input, stdin. After "--", a name
      // such as "-clip.y4m" is taken as input too.
      const bool isOption = !optionsEnded_ && arg.size() > 1 && arg[0] == '-';
      if (!(isOption ? ReadOption(arg) : ReadInput(arg))) return false;
    }
    return true;
  }

  bool haveInput() const { return haveInput_; }

 private:
  bool ReadInput(const std::string& arg) {
    if (haveInput_) {
      error_ = "more than one input given (\"" + options_.input + "\" and \"" + arg + "\")";
      return false;
    }
    options_.input = arg;
    haveInput_ = true;
    return true;
  }

  bool ReadOption(const std::string& arg) {
    if (arg == "--") {
      optionsEnded_ = true;
      return true;
    }
    name_ = arg;
    // A value left over from the previous option would otherwise be taken as this one's.
    inlineValue_.reset();
    // --name=value is the same as --name value.
    const size_t eq = arg.find('=');
    // Only long names are split, at the first '=': "--output=a=b.mp4" yields "a=b.mp4", while
    // "-o=x" stays whole and ends as an unknown option.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue_ = arg.substr(eq + 1);
      name_.resize(eq);
    }
    return ApplyOption();
  }

  // Names must match in full; there are no abbreviations. A repeated option overwrites its earlier
  // value. Help and version merely set the action, so reading goes on, a later bad argument still
  // fails the command line, and the last of the two wins.
  bool ApplyOption() {
    EncodeOptions& o = options_;
    if (Is("-h", "--help")) return Switch([&] { o.action = EncodeOptions::Action::kHelp; });
    if (Is("-V", "--version")) return Switch([&] { o.action = EncodeOptions::Action::kVersion; });
    if (Is("-q", "--quiet")) return Switch([&] { o.quiet = true; });
    if (Is("--global-header")) return Switch([&] { o.globalHeader = true; });
    if (Is("-o", "--output")) return ReadOutput();
    if (Is("--bitrate")) return ReadRate(o.bitRate);
    if (Is("--tolerance")) return ReadRate(o.tolerance);
    if (Is("--keyint")) return ReadKeyint();
    if (Is("--input-res")) return ReadInputResolution();
    if (Is("--fps")) return ReadFps();
    if (Is("--bframes")) return ReadCount(o.bframes);
    if (Is("--timeout")) return ReadCount(o.timeoutSeconds);
    if (Is("--frames")) return ReadFrameLimit();
    error_ = "unknown option " + name_;
    return false;
  }

  bool Is(const char* longName) const { return name_ == longName; }
  bool Is(const char* shortName, const char* longName) const { return name_ == shortName || name_ == longName; }

  // An option without a value.
  template <typename Set>
  bool Switch(Set set) {
    // Tests for the presence of a value, not its content, so "--quiet=" is refused as well.
    if (inlineValue_) {
      error_ = name_ + " takes no value";
      return false;
    }
    set();
    return true;
  }

  // The option's value: after its '=', or the next argument.
  bool Value(std::string& out) {
    // An empty inline value counts as given; it is up to the caller to refuse it, as ReadOutput
    // does.
    if (inlineValue_) {
      out = *inlineValue_;
      return true;
    }
    if (next_ >= args_.size()) {
      error_ = name_ + " needs a value";
      return false;
    }
    // The next argument is taken even when it starts with a dash. That lets "-o -" name stdout,
    // and "--bitrate --quiet" is reported as a bad rate.
    out = args_[next_++];
    return true;
  }

  bool ReadOutput() {
    if (!Value(options_.output)) return false;
    if (options_.output.empty()) {
      error_ = name_ + " needs a file name, or - for stdout";
      return false;
    }
    return true;
  }

  // A value that parse must accept; what names the values it takes.
  template <typename Parse>
  bool ReadParsed(const char* what, Parse parse) {
    std::string v;
    // When the value is missing, Value has already set the error, so it is not overwritten here.
    if (!Value(v)) return false;
    if (parse(v)) return true;
    error_ = name_ + " \"" + v + "\" is not " + what;
    return false;
  }

  bool ReadRate(int32_t& target) {
    // Zero is a valid rate at this point; CheckEncodingComplete refuses it later where global
    // headers need a bit rate.
    return ReadParsed("a rate in bits/s (e.g. 2000000, 2000k, 2M)",
                      [&](const std::string& v) { return ParseRate(v, target); });
  }

  bool ReadCount(int32_t& target) {
    return ReadParsed("a whole number >= 0", [&](const std::string& v) { return ParseInt32(v, target); });
  }

  // Only the intervals the encoder's page lists take effect; any other would
  // be replaced without a word.
  bool ReadKeyint() {
    if (!ReadCount(options_.keyint)) return false;
    // ReadCount comes first so that text that is no number gets its own message; a negative index
    // means the number is not on the list.
    if (GopChoiceIndex(options_.keyint) >= 0) return true;
    error_ = name_ + " " + std::to_string(options_.keyint) +
             " is not a key-frame interval the encoder's property page offers; it takes " + KeyFrameChoicesText() +
             " (0: the encoder's own interval)";
    return false;
  }

  bool ReadInputResolution() {
    // Giving a size marks the input as raw whatever its name is.
    options_.rawInput = true;
    return ReadParsed("a frame size WxH (e.g. 1280x720)", [&](const std::string& v) {
      return ParseResolution(v, options_.inputWidth, options_.inputHeight);
    });
  }

  bool ReadFps() {
    options_.rawInput = true;
    // Tells a typed rate of 25 from the default, which has the same numbers.
    options_.fpsGiven = true;
    return ReadParsed("a frame rate N, N/D or a decimal above 0 (e.g. 25, 30000/1001, 29.97)",
                      [&](const std::string& v) { return ParseFrameRate(v, options_.fpsNum, options_.fpsDen); });
  }

  bool ReadFrameLimit() {
    return ReadParsed("a whole number >= 1", [&](const std::string& v) {
      // The zero test reads what the parse has just stored. The default of -1, every frame, cannot
      // be typed, because a sign is refused.
      return ParseInt(v, INT64_MAX / 10, options_.frames) && options_.frames != 0;
    });
  }

  const std::vector<std::string>& args_;
  // Index of the first unread argument, advanced by both ReadAll and Value.
  size_t next_ = 0;
  EncodeOptions& options_;
  std::string& error_;
  bool haveInput_ = false;
  bool optionsEnded_ = false;
  // The option being read, and the value given with it as --name=value.
  std::string name_;
  std::optional<std::string> inlineValue_;
};

// An encoding needs an input and an output, and global headers a bit rate.
bool CheckEncodingComplete(const EncodeOptions& o, bool haveInput, std::string& error) {
  // Help and version pass without an input or output.
  if (o.action != EncodeOptions::Action::kEncode) return true;
  if (!haveInput) {
    error = "no input given: name a .y4m or .yuv file, or - for stdin";
    return false;
  }
  // The name is tested again because ParseOptions folds the .yuv case into rawInput only after
  // this check. A width of 0 means --input-res was absent, since ParseResolution accepts no zero.
  if ((o.rawInput || EndsWithYuv(o.input)) && o.inputWidth == 0) {
    error = "the raw input \"" + o.input +
            "\" has no header to tell its frame size: give it with --input-res WxH (and the rate with --fps N[/D], "
            "25 when absent)";
    return false;
  }
  if (o.output.empty()) {
    error = "no output given: -o FILE.h264, -o FILE.mp4, or -o - for stdout";
    return false;
  }
  // The default bit rate is nonzero, so only an explicit zero --bitrate leads here.
  if (o.globalHeader && o.bitRate == 0) {
    error =
        "--global-header needs a nonzero --bitrate: the library learns the parameter sets ahead of the first frame "
        "only then";
    return false;
  }
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, EncodeOptions& options, std::string& error) {
  EncodeOptions o;
  CommandLineReader reader(args, o, error);
  if (!reader.ReadAll() || !CheckEncodingComplete(o, reader.haveInput(), error)) return false;
  o.rawInput = o.rawInput || EndsWithYuv(o.input);
  // Stdout, "-", has no extension and therefore gets Annex B.
  o.mp4Output = HasExtension(o.output, ".mp4");
  options = o;
  return true;
}

// The key-frame choices come from the same function as ReadKeyint's error text, so the two agree.
// The other defaults in brackets are typed out and must be changed together with the initialisers
// in EncodeOptions.
std::string UsageText() {
  return "Usage: norvenc [options] INPUT.y4m -o OUTPUT.h264|OUTPUT.mp4\n"
         "       norvenc [options] --input-res WxH [--fps N[/D]] INPUT.yuv -o OUTPUT.h264|OUTPUT.mp4\n"
         "Encodes 4:2:0 video to H.264 through Norvane.dll: Annex B, or an MP4 file\n"
         "when the output's name ends in .mp4.\n"
         "INPUT or OUTPUT may be - for stdin or stdout, e.g.\n"
         "  ffmpeg -i in.mp4 -f yuv4mpegpipe - | norvenc - -o out.h264\n"
         "A YUV4MPEG2 input gives its size, frame rate (F, 25 fps when absent) and\n"
         "pixel aspect (A) in its stream header. Raw planar 4:2:0 input (I420,\n"
         "frames back to back, as ffmpeg -pix_fmt yuv420p -f rawvideo writes it) is\n"
         "read when --input-res or --fps is given or the input ends in .yuv; it\n"
         "needs --input-res. Width and height must be even. Interlaced input is\n"
         "encoded frame by frame as progressive pictures.\n"
         "An MP4 output is written through the library's second interface\n"
         "(NORVCreateEncoder2): the avcC from the session, each picture's times and\n"
         "key flag from its frame facts, B-frames with composition offsets and an\n"
         "edit list, the track's time base the input's frame rate. It must be a\n"
         "file, not a pipe; --global-header is implied.\n"
         "\n"
         "Options:\n"
         "  -o, --output FILE    where the H.264 stream goes (- for stdout); a name\n"
         "                       ending in .mp4 writes MP4\n"
         "      --input-res WxH  frame size of raw input\n"
         "      --fps N[/D]      frame rate of raw input, also 29.97 [25]\n"
         "      --bitrate RATE   target bit rate in bits/s, k and M suffixes allowed\n"
         "                       (2000000, 2000k, 2M) [2M]\n"
         "      --tolerance RATE bit rate tolerance in bits/s [4M]\n"
         "      --keyint N       key-frame interval in frames: " +
         KeyFrameChoicesText() + ",\n" +
         "                       the intervals the encoder's page offers (0: the\n"
         "                       encoder's own) [12]\n"
         "      --bframes N      maximum consecutive B-frames [0]\n"
         "      --global-header  write SPS/PPS once at the front, from NORVGetSPSPPS\n"
         "                       (needs a nonzero --bitrate)\n"
         "      --frames N       encode at most N frames\n"
         "      --timeout S      give up when one library call takes longer than S\n"
         "                       seconds; 0 waits for ever (use it with MANUAL=TRUE\n"
         "                       in norv.cfg) [120]\n"
         "  -q, --quiet          no progress line and no summary\n"
         "  -h, --help           this text\n"
         "  -V, --version        norvenc's version and that of the Norvane.dll it loads\n"
         "\n"
         "Norvane.dll reads norv.cfg and writes norv.log in the current directory.\n"
         "\n"
         "Exit codes:\n"
         "  0 success\n"
         "  1 bad command line\n"
         "  2 input cannot be opened, or read as YUV4MPEG2 or as raw frames\n"
         "  3 input not supported (not 4:2:0, odd or too large a size)\n"
         "  4 input truncated: the complete frames before the cut were encoded\n"
         "  5 output cannot be opened or written\n"
         "  6 Norvane.dll not found, not loadable, or without its exports (for\n"
         "    MP4: without NORVCreateEncoder2)\n"
         "  7 NORVInit, or for MP4 the second interface's open, failed (see norv.log)\n"
         "  8 encoding or closing failed, or for MP4 frames were lost (see norv.log)\n"
         "  9 a library call did not return within --timeout\n";
}

// norvenc: YUV4MPEG2 or raw 4:2:0 in, H.264 Annex B or MP4 out, through
// Norvane.dll loaded the way a real host loads it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/file_version.h"
#include "tools/common/norvane_library.h"
#include "tools/common/wide_text.h"
#include "tools/norvenc/encode_loop.h"
#include "tools/norvenc/exit_codes.h"
#include "tools/norvenc/mp4_encode_loop.h"
#include "tools/norvenc/options.h"
#include "tools/norvenc/progress.h"
#include "tools/norvenc/raw_yuv_reader.h"
#include "tools/norvenc/stream_files.h"
#include "tools/norvenc/watchdog.h"
#include "tools/norvenc/y4m_reader.h"

namespace {

// Callers write return Fail(...), so one call both reports and supplies the exit code. Trailing
// newlines are stripped first because the format adds its own; a text ending in "\n" would
// otherwise leave a blank line on stderr.
int Fail(ExitCode code, std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::fprintf(stderr, "norvenc: %s\n", text.c_str());
  return code;
}

// Meant for a status other than kOk. Everything without a case of its own, such as kMalformed and
// kReadError, becomes kExitInput.
ExitCode InputStatusCode(InputStatus status) {
  switch (status) {
    case InputStatus::kUnsupported:
      return kExitUnsupported;
    case InputStatus::kTruncated:
      return kExitTruncated;
    default:
      return kExitInput;
  }
}

// The input opened, its format known: from the stream header of a
// YUV4MPEG2 stream, from the command line for raw frames.
struct OpenedInput {
  // The reader is built on *source, so source is declared first: members are destroyed in reverse
  // order, and the reader goes before what it reads from.
  std::unique_ptr<ByteSource> source;
  std::unique_ptr<FrameReader> reader;
  Y4mHeader format;
  // Bytes in front of each frame and in front of the first.
  int64_t frameOverhead = 0;
  // Both counts stay 0 for raw frames, which have neither a stream header nor frame headers.
  int64_t headerBytes = 0;
};

// On false, both error and code are set. On true, code is left alone, so the caller must not read
// it then. The raw branch has nothing to parse and cannot fail here; a short raw file shows up
// only when frames are read.
bool OpenInputFormat(const EncodeOptions& options, InputFile& file, OpenedInput& in, std::string& error,
                     ExitCode& code) {
  in.source = std::make_unique<StdioByteSource>(file.get());
  if (options.rawInput) {
    in.format.width = options.inputWidth;
    in.format.height = options.inputHeight;
    in.format.fpsNum = options.fpsNum;
    in.format.fpsDen = options.fpsDen;
    // Carried into the header so that Run can tell a chosen rate from an assumed one in the same
    // way for both formats.
    in.format.frameRateGiven = options.fpsGiven;
    // Raw frames carry no interlace mark; 'p' keeps Run's interlace note from being printed.
    in.format.interlace = 'p';
    in.reader = std::make_unique<RawYuvReader>(*in.source, options.inputWidth, options.inputHeight);
    return true;
  }
  // Held by its concrete type until the header is taken: header() and headerBytes() are read
  // through y4m, which is null once it has been moved into in.reader below.
  auto y4m = std::make_unique<Y4mReader>(*in.source);
  const InputStatus status = y4m->ReadHeader();
  if (status != InputStatus::kOk) {
    code = InputStatusCode(status);
    error = "input: " + y4m->error();
    return false;
  }
  in.format = y4m->header();
  // Each frame behind its plain "FRAME\n" header.
  in.frameOverhead = 6;
  in.headerBytes = static_cast<int64_t>(y4m->headerBytes());
  in.reader = std::move(y4m);
  return true;
}

// Frames the run will take, when the input's size or --frames tells; -1 otherwise.
int64_t ExpectedFrames(const EncodeOptions& options, const InputFile& file, const OpenedInput& in) {
  // A negative count means no limit was given. The result only feeds the progress display; the
  // encode loops get options.frames itself and stop at the end of the input.
  int64_t frames = options.frames;
  if (file.size() >= 0) {
    const int64_t perFrame = static_cast<int64_t>(in.format.FrameBytes()) + in.frameOverhead;
    // Integer division drops an incomplete last frame. With FrameBytes 152064, a 60-byte stream
    // header and a file of 1520860 bytes, (1520860 - 60) / 152070 gives 10; --frames 4 would then
    // make it 4.
    const int64_t inFile = (file.size() - in.headerBytes) / perFrame;
    frames = frames < 0 ? inFile : std::min(frames, inFile);
  }
  return frames;
}

EncoderParams MakeParams(const EncodeOptions& options, const Y4mHeader& header) {
  EncoderParams params{};
  params.w = header.width;
  params.h = header.height;
  // The time base is seconds per frame: the frame rate upside down.
  params.time_base_num = header.fpsDen;
  // At 30000/1001 frames per second the time base becomes 1001/30000.
  params.time_base_den = header.fpsNum;
  params.sample_aspect_ratio_num = header.sarNum;
  params.sample_aspect_ratio_den = header.sarDen;
  params.bit_rate = options.bitRate;
  params.bit_rate_tolerance = options.tolerance;
  params.max_b_frames = options.bframes;
  params.gop_size = options.keyint;
  // Reflects the command line only; Run adds the same flag for MP4 output whatever was asked.
  params.Flags = options.globalHeader ? NORV_FLAG_GLOBAL_HEADER : 0;
  return params;
}

// The MP4 track's time base is the input's frame rate; its pixel aspect the
// input's.
Mp4Input Mp4InputOf(const Y4mHeader& header) {
  Mp4Input track;
  track.width = header.width;
  track.height = header.height;
  track.timing = TimingOfFrameRate(header.fpsNum, header.fpsDen);
  track.aspectNum = header.sarNum;
  track.aspectDen = header.sarDen;
  return track;
}

void PrintSummary(const EncodeCounts& counts, const Progress& progress, const OutputFile& output, int32_t probe) {
  const double elapsed = progress.ElapsedSeconds();
  // The rate counts frames taken in, not frames delivered, and is shown as 0 when no time has
  // elapsed, which avoids dividing by zero.
  std::fprintf(stderr, "norvenc: %llu frames in, %llu out, %llu bytes to %s in %.2f s (%.1f fps, %.0f kbit/s)\n",
               static_cast<unsigned long long>(counts.framesIn), static_cast<unsigned long long>(counts.framesOut),
               static_cast<unsigned long long>(counts.bytesOut), output.name().c_str(), elapsed,
               elapsed > 0 ? static_cast<double>(counts.framesIn) / elapsed : 0.0, progress.KbitPerSecond(counts));
  // The probe's answer is only reported. Run goes on to open a session whatever it was, so a
  // non-zero answer can stand beside a successful encode.
  if (probe == 0)
    std::fprintf(stderr, "norvenc: encoder probe NORVIsOK answered 0: an \"ATI Video Encoder\" filter is available\n");
  else
    std::fprintf(stderr,
                 "norvenc: encoder probe NORVIsOK answered %d: it found no ATI driver or no encoder filter "
                 "(norv.log says which); the session opened all the same\n",
                 static_cast<int>(probe));
  // Printed after a failed run too, where it shows how many accepted frames never came back.
  if (counts.framesOut != counts.framesIn)
    std::fprintf(stderr, "norvenc: warning: the encoder delivered %llu frames for %llu\n",
                 static_cast<unsigned long long>(counts.framesOut), static_cast<unsigned long long>(counts.framesIn));
}

// The steps run from cheapest to most lasting: input and its format, then the library and its
// interface, then the output. A failure in an earlier step therefore returns before the output is
// opened.
int Run(const EncodeOptions& options) {
  InputFile file;
  std::string error;
  if (!file.Open(options.input, error)) return Fail(kExitInput, error);
  OpenedInput in;
  ExitCode inputCode = kExitOk;
  if (!OpenInputFormat(options, file, in, error, inputCode)) return Fail(inputCode, error);
  const Y4mHeader& format = in.format;
  // Checked before the library is loaded, so an odd size gets its own exit code and a remedy
  // rather than a failed session. It also makes width * height * 3 / 2 exact for the frame size
  // the MP4 loop computes.
  if (format.width % 2 != 0 || format.height % 2 != 0) {
    return Fail(kExitUnsupported, "input: the size " + std::to_string(format.width) + "x" +
                                      std::to_string(format.height) +
                                      " is odd; Norvane takes even widths and heights only: crop or pad first, e.g. "
                                      "ffmpeg -i IN -vf crop=trunc(iw/2)*2:trunc(ih/2)*2 -f yuv4mpegpipe -");
  }
  if (!options.quiet) {
    if (format.interlace == 't' || format.interlace == 'b' || format.interlace == 'm')
      std::fprintf(stderr,
                   "norvenc: note: the input is interlaced (I%c); its frames are coded as progressive pictures\n",
                   format.interlace);
    if (!format.frameRateGiven)
      std::fprintf(stderr, options.rawInput ? "norvenc: note: no --fps given; 25 fps assumed\n"
                                            : "norvenc: note: the stream header gives no frame rate; 25 fps assumed\n");
  }

  NorvaneLibrary library;
  if (!library.Load(error)) return Fail(kExitLibrary, error);
  Watchdog watchdog(options.timeoutSeconds);
  int32_t probe = 1;
  {
    // The inner block ends this object's life as soon as the probe returns, so the steps that
    // follow are not timed under its name.
    Watchdog::Call call(watchdog, "NORVIsOK");
    probe = library.IsOk();
  }
  // MP4 goes through the second interface, Annex B through the first.
  EncoderOps ops{};
  EncoderOps2 ops2{};
  // Only the table of the chosen interface is filled; the other stays zeroed and must not be
  // called.
  if (options.mp4Output ? !library.CreateEncoder2(ops2, error) : !library.CreateEncoder(ops, error)) {
    if (options.mp4Output) error += "; an output not named .mp4 is written as Annex B through the first interface";
    return Fail(kExitLibrary, error);
  }

  OutputFile output;
  if (!output.Open(options.output, error)) return Fail(kExitOutput, error);

  // The last argument is seconds per frame, 0.04 at 25 fps. The cast comes before the division, as
  // integers would give 0.
  Progress progress(!options.quiet, ExpectedFrames(options, file, in),
                    static_cast<double>(format.fpsDen) / format.fpsNum);
  EncoderParams params = MakeParams(options, format);
  ExitCode code = kExitOk;
  EncodeCounts counts;
  if (options.mp4Output) {
    // The avcC holds the sets: global headers are implied.
    params.Flags |= NORV_FLAG_GLOBAL_HEADER;
    Mp4EncodeLoop loop(ops2, watchdog, *in.reader, output, progress);
    code = loop.Run(params, Mp4InputOf(format), options.frames, error);
    counts = loop.counts();
  } else {
    EncodeLoop loop(ops, watchdog, *in.reader, output, progress);
    code = loop.Run(params, options.globalHeader, options.frames, error);
    counts = loop.counts();
  }
  progress.Finish(counts);
  // When no session opened, nothing was encoded and there is nothing to sum up. After other
  // failures the summary is still printed, since earlier frames may have reached the output.
  if (!options.quiet && code != kExitSession) PrintSummary(counts, progress, output, probe);
  if (code != kExitOk) return Fail(code, error);
  return kExitOk;
}

// norvenc's own version and that of the Norvane.dll it loads, each from its
// version resource.
int PrintVersion() {
  const FileVersion own = ReadFileVersion(ModulePath(nullptr));
  std::printf("norvenc %s, the Norvane host tool (YUV4MPEG2 or raw 4:2:0 in, H.264 Annex B or MP4 out)\n",
              own.fileVersion.empty() ? "(no version resource)" : own.fileVersion.c_str());
  NorvaneLibrary library;
  std::string error;
  // The tool's own version is already printed by now, so a library that fails to load still leaves
  // half an answer, with kExitLibrary to tell scripts.
  if (!library.Load(error)) {
    std::printf("Norvane.dll: not loaded: %s\n", error.c_str());
    return kExitLibrary;
  }
  const FileVersion lib = library.version();
  std::printf("Norvane.dll %s (%s), %s\n", lib.fileVersion.empty() ? "(no version resource)" : lib.fileVersion.c_str(),
              lib.company.empty() ? "no company named" : lib.company.c_str(), lib.path.c_str());
  return kExitOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  // Arguments start at 1 to skip the program name and are turned into UTF-8, the form in which the
  // options are parsed.
  for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
  EncodeOptions options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    std::fprintf(stderr, "norvenc: %s\nTry norvenc --help.\n", error.c_str());
    return kExitUsage;
  }
  // Help and version are answered before Run, so neither needs an input, and help does not need
  // the library either.
  if (options.action == EncodeOptions::Action::kHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (options.action == EncodeOptions::Action::kVersion) return PrintVersion();
  return Run(options);
}

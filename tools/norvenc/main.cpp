// norvenc: YUV4MPEG2 in, H.264 Annex B out, through Norvane.dll loaded the
// way a real host loads it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/norvenc/encode_loop.h"
#include "tools/norvenc/exit_codes.h"
#include "tools/norvenc/norvane_loader.h"
#include "tools/norvenc/options.h"
#include "tools/norvenc/progress.h"
#include "tools/norvenc/stream_files.h"
#include "tools/norvenc/watchdog.h"
#include "tools/norvenc/wide_text.h"
#include "tools/norvenc/y4m_reader.h"

namespace {

int Fail(ExitCode code, std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::fprintf(stderr, "norvenc: %s\n", text.c_str());
  return code;
}

ExitCode InputStatusCode(Y4mStatus status) {
  switch (status) {
    case Y4mStatus::kUnsupported:
      return kExitUnsupported;
    case Y4mStatus::kTruncated:
      return kExitTruncated;
    default:
      return kExitInput;
  }
}

// Frames the run will take, when the input's size or --frames tells; -1 otherwise.
int64_t ExpectedFrames(const EncodeOptions& options, const InputFile& input, const Y4mReader& reader) {
  int64_t frames = options.frames;
  if (input.size() >= 0) {
    // Each frame behind its plain "FRAME\n" header.
    const int64_t perFrame = static_cast<int64_t>(reader.header().FrameBytes()) + 6;
    const int64_t inFile = (input.size() - static_cast<int64_t>(reader.headerBytes())) / perFrame;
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
  params.time_base_den = header.fpsNum;
  params.sample_aspect_ratio_num = header.sarNum;
  params.sample_aspect_ratio_den = header.sarDen;
  params.bit_rate = options.bitRate;
  params.bit_rate_tolerance = options.tolerance;
  params.max_b_frames = options.bframes;
  params.gop_size = options.keyint;
  params.Flags = options.globalHeader ? NORV_FLAG_GLOBAL_HEADER : 0;
  return params;
}

void PrintSummary(const EncodeCounts& counts, const Progress& progress, const OutputFile& output, int32_t probe) {
  const double elapsed = progress.ElapsedSeconds();
  std::fprintf(stderr, "norvenc: %llu frames in, %llu out, %llu bytes to %s in %.2f s (%.1f fps, %.0f kbit/s)\n",
               static_cast<unsigned long long>(counts.framesIn), static_cast<unsigned long long>(counts.framesOut),
               static_cast<unsigned long long>(counts.bytesOut), output.name().c_str(), elapsed,
               elapsed > 0 ? static_cast<double>(counts.framesIn) / elapsed : 0.0, progress.KbitPerSecond(counts));
  if (probe == 0)
    std::fprintf(stderr, "norvenc: encoder probe NORVIsOK answered 0: an \"ATI Video Encoder\" filter is available\n");
  else
    std::fprintf(stderr,
                 "norvenc: encoder probe NORVIsOK answered %d: it found no ATI driver or no encoder filter "
                 "(norv.log says which); the session opened all the same\n",
                 static_cast<int>(probe));
  if (counts.framesOut != counts.framesIn)
    std::fprintf(stderr, "norvenc: warning: the encoder delivered %llu frames for %llu\n",
                 static_cast<unsigned long long>(counts.framesOut), static_cast<unsigned long long>(counts.framesIn));
}

int Run(const EncodeOptions& options) {
  InputFile input;
  std::string error;
  if (!input.Open(options.input, error)) return Fail(kExitInput, error);
  StdioByteSource source(input.get());
  Y4mReader reader(source);
  const Y4mStatus headerStatus = reader.ReadHeader();
  if (headerStatus != Y4mStatus::kOk) return Fail(InputStatusCode(headerStatus), "input: " + reader.error());
  const Y4mHeader& header = reader.header();
  if (header.width % 2 != 0 || header.height % 2 != 0) {
    return Fail(kExitUnsupported, "input: the size " + std::to_string(header.width) + "x" +
                                      std::to_string(header.height) +
                                      " is odd; Norvane takes even widths and heights only: crop or pad first, e.g. "
                                      "ffmpeg -i IN -vf crop=trunc(iw/2)*2:trunc(ih/2)*2 -f yuv4mpegpipe -");
  }
  if (!options.quiet) {
    if (header.interlace == 't' || header.interlace == 'b' || header.interlace == 'm')
      std::fprintf(stderr,
                   "norvenc: note: the input is interlaced (I%c); its frames are coded as progressive pictures\n",
                   header.interlace);
    if (!header.frameRateGiven)
      std::fprintf(stderr, "norvenc: note: the stream header gives no frame rate; 25 fps assumed\n");
  }

  NorvaneLoader library;
  if (!library.Load(error)) return Fail(kExitLibrary, error);
  Watchdog watchdog(options.timeoutSeconds);
  int32_t probe = 1;
  {
    Watchdog::Call call(watchdog, "NORVIsOK");
    probe = library.IsOk();
  }
  EncoderOps ops;
  if (!library.CreateEncoder(ops, error)) return Fail(kExitLibrary, error);

  OutputFile output;
  if (!output.Open(options.output, error)) return Fail(kExitOutput, error);

  Progress progress(!options.quiet, ExpectedFrames(options, input, reader),
                    static_cast<double>(header.fpsDen) / header.fpsNum);
  EncodeLoop loop(ops, watchdog, reader, output, progress);
  const ExitCode code = loop.Run(MakeParams(options, header), options.globalHeader, options.frames, error);
  progress.Finish(loop.counts());
  if (!options.quiet && code != kExitSession) PrintSummary(loop.counts(), progress, output, probe);
  if (code != kExitOk) return Fail(code, error);
  return kExitOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
  EncodeOptions options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    std::fprintf(stderr, "norvenc: %s\nTry norvenc --help.\n", error.c_str());
    return kExitUsage;
  }
  if (options.action == EncodeOptions::Action::kHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (options.action == EncodeOptions::Action::kVersion) {
    std::fputs(VersionText().c_str(), stdout);
    return kExitOk;
  }
  return Run(options);
}

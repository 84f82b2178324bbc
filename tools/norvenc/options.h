// norvenc's command line, x264/ffmpeg style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct EncodeOptions {
  enum class Action { kEncode, kHelp, kVersion };
  Action action = Action::kEncode;
  std::string input;   // a file name, or "-" for stdin
  std::string output;  // a file name, or "-" for stdout
  // The output's name ends in .mp4 (in any case): MP4 through the second
  // interface, instead of Annex B through the first.
  bool mp4Output = false;
  int32_t bitRate = 2000000;
  int32_t tolerance = 4000000;
  int32_t keyint = 12;
  int32_t bframes = 0;
  bool globalHeader = false;
  int64_t frames = -1;  // -1: every frame of the input
  bool quiet = false;
  int32_t timeoutSeconds = 120;  // 0: wait for ever
  // Raw planar 4:2:0 input: its size and rate, as x264's --input-res and --fps.
  int32_t inputWidth = 0;
  int32_t inputHeight = 0;
  int32_t fpsNum = 25;
  int32_t fpsDen = 1;
  bool fpsGiven = false;
  bool rawInput = false;  // set by --input-res, --fps or a .yuv input
};

// A rate in bits per second: digits with an optional fraction and an optional
// k (1000) or M (1000000) suffix, at most 2^31 - 1 in all.
bool ParseRate(std::string_view text, int32_t& bitsPerSecond);

// A frame rate: N, N/D or a decimal such as 29.97, above 0.
bool ParseFrameRate(std::string_view text, int32_t& num, int32_t& den);

// Fills options from argv[1..]. False with error set on a bad command line.
bool ParseOptions(const std::vector<std::string>& args, EncodeOptions& options, std::string& error);

std::string UsageText();

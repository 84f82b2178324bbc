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
  int32_t bitRate = 2000000;
  int32_t tolerance = 4000000;
  int32_t keyint = 12;
  int32_t bframes = 0;
  bool globalHeader = false;
  int64_t frames = -1;  // -1: every frame of the input
  bool quiet = false;
  int32_t timeoutSeconds = 120;  // 0: wait for ever
};

// A rate in bits per second: digits with an optional fraction and an optional
// k (1000) or M (1000000) suffix, at most 2^31 - 1 in all.
bool ParseRate(std::string_view text, int32_t& bitsPerSecond);

// Fills options from argv[1..]. False with error set on a bad command line.
bool ParseOptions(const std::vector<std::string>& args, EncodeOptions& options, std::string& error);

std::string UsageText();
std::string VersionText();

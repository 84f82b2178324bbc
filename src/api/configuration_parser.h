// The rules of the configuration file "norv.cfg", free of any file API so they
// also build natively and can be fuzzed.
//
// The file is 8-bit text read in the platform's text mode: CR LF becomes LF
// and a Ctrl-Z ends the file. Lines are KEY=VALUE, compared byte for byte. A
// line holds at most 40 characters: a longer one is cut after its 40th, the
// cut line is still interpreted, and nothing after it is read.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigurationValues {
  int32_t logLevel = -1;      // last valid LOG_LEVEL, -1 when none
  int32_t manualMode = -1;    // last valid MANUAL, -1 when none
  int32_t logLevelLines = 0;  // valid LOG_LEVEL lines, each of which takes effect
};

class ConfigurationParser {
 public:
  static constexpr size_t kMaxLine = 40;
  static constexpr size_t kMaxKey = 20;

  // Told the level of each valid LOG_LEVEL line as the line is read, so that
  // every such line takes effect in the file's order.
  using LogLevelSink = void (*)(int32_t level);
  explicit ConfigurationParser(LogLevelSink onLogLevel = nullptr) : onLogLevel_(onLogLevel) {}

  // Feeds the next bytes of the file; answers false once reading has ended
  // (a cut line or a Ctrl-Z), after which further bytes are ignored.
  bool Feed(const char* bytes, size_t count);
  // The end of the file: interprets the last line, with or without its LF.
  void Finish();

  const ConfigurationValues& values() const { return values_; }

 private:
  void TakeChar(char c);
  void EndLine();
  void InterpretLine();
  void TakeLogLevel(int32_t level);

  LogLevelSink onLogLevel_;
  ConfigurationValues values_;
  char line_[kMaxLine];
  size_t length_ = 0;
  bool pendingCarriageReturn_ = false;
  bool ended_ = false;
};

// Parses a whole file's bytes.
ConfigurationValues ParseConfiguration(const char* bytes, size_t count);

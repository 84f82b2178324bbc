/*
 * Turns bytes into settings one character at a time: Feed resolves CR LF and Ctrl-Z, TakeChar
 * fills the line buffer, and InterpretLine matches key and value. The state lives in the parser,
 * so a line or a CR LF may be split between two Feed calls. Once ended_ is set, Feed and Finish
 * change nothing more.
 */
#include "api/configuration_parser.h"

#include <cstring>

namespace {
constexpr char kCtrlZ = 0x1A;

bool Equals(const char* text, size_t length, const char* literal) {
  return length == std::strlen(literal) && std::memcmp(text, literal, length) == 0;
}
}  // namespace

bool ConfigurationParser::Feed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count && !ended_; ++i) {
    char c = bytes[i];
    if (pendingCarriageReturn_) {
      pendingCarriageReturn_ = false;
      // A CR not followed by LF is an ordinary character of the line. It may itself be the one too
      // many, hence the check of ended_ that follows.
      if (c != '\n') TakeChar('\r');
      if (ended_) break;
    }
    if (c == kCtrlZ) {
      Finish();
    } else if (c == '\r') {
      pendingCarriageReturn_ = true;
    } else {
      TakeChar(c);
    }
  }
  return !ended_;
}

void ConfigurationParser::TakeChar(char c) {
  // Tested before the length, so a line of exactly 40 characters still ends normally.
  if (c == '\n') {
    EndLine();
    return;
  }
  if (length_ == kMaxLine) {
    // A 41st character before the line feed: the cut line counts, then reading ends.
    InterpretLine();
    ended_ = true;
    return;
  }
  line_[length_++] = c;
}

void ConfigurationParser::EndLine() {
  InterpretLine();
  length_ = 0;
}

void ConfigurationParser::Finish() {
  if (ended_) return;
  if (pendingCarriageReturn_) {
    pendingCarriageReturn_ = false;
    // A CR as the file's last byte stays in the line: "MANUAL=TRUE" and a lone CR has a
    // 5-character value and matches nothing.
    TakeChar('\r');
    if (ended_) return;
  }
  InterpretLine();
  ended_ = true;
}

void ConfigurationParser::InterpretLine() {
  const void* found = std::memchr(line_, '=', length_);
  if (found == nullptr) return;
  size_t keyLength = static_cast<const char*>(found) - line_;
  if (keyLength > kMaxKey) return;
  const char* value = line_ + keyLength + 1;
  // For "MANUAL=TRUE", 11 characters with a key of 6, this gives 11 - 6 - 1 = 4.
  size_t valueLength = length_ - keyLength - 1;
  if (Equals(line_, keyLength, "LOG_LEVEL")) {
    if (Equals(value, valueLength, "VERBOSE")) TakeLogLevel(0);
    if (Equals(value, valueLength, "DEBUG")) TakeLogLevel(1);
    if (Equals(value, valueLength, "ERROR")) TakeLogLevel(2);
  } else if (Equals(line_, keyLength, "MANUAL")) {
    if (Equals(value, valueLength, "TRUE")) values_.manualMode = 1;
    if (Equals(value, valueLength, "FALSE")) values_.manualMode = 0;
  }
}

void ConfigurationParser::TakeLogLevel(int32_t level) {
  values_.logLevel = level;
  ++values_.logLevelLines;
  if (onLogLevel_ != nullptr) onLogLevel_(level);
}

ConfigurationValues ParseConfiguration(const char* bytes, size_t count) {
  ConfigurationParser parser;
  if (parser.Feed(bytes, count)) parser.Finish();
  return parser.values();
}

/*
 * Turns a byte stream into 4:2:0 frames: a text header line sets the picture size and rate, then
 * each frame is a short header line followed by a fixed number of raw sample bytes. ReadHeader
 * must succeed before ReadFrame, because the size stored in header_ decides how many bytes each
 * frame takes. The two Parse functions work on lines already in memory, while the reader's methods
 * fetch those lines from source_. Failures come back as a status with the text in error_, and a
 * clean end of input is a status of its own.
 */
#include "tools/norvenc/y4m_reader.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::string_view kStreamMagic = "YUV4MPEG2";
constexpr std::string_view kFrameMagic = "FRAME";
constexpr char kNotY4m[] =
    "not a YUV4MPEG2 stream (it must begin with \"YUV4MPEG2 \"); for raw planar 4:2:0 frames give their size "
    "with --input-res WxH and their rate with --fps N[/D]";

// A decimal number without sign, at most 2^31 - 1.
bool ParseCount(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Checking after each digit keeps v small enough that the next v * 10 + 9 can't overflow 64
    // bits, however long the text is.
    if (v > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(v);
  return true;
}

// Splits at the first colon, so "30000:1001" gives 30000 and 1001, while a second colon fails as a
// non-digit in the denominator. num may already be written when the denominator turns out bad.
bool ParseRatio(std::string_view text, int32_t& num, int32_t& den) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return ParseCount(text.substr(0, colon), num) && ParseCount(text.substr(colon + 1), den);
}

// Matches whole names only, so a longer tag such as "420p10" is refused although it starts with
// 420.
bool IsFourTwoZero(const std::string& colourspace) {
  return colourspace.empty() || colourspace == "420" || colourspace == "420jpeg" || colourspace == "420paldv" ||
         colourspace == "420mpeg2";
}

InputStatus Malformed(std::string& error, std::string text) {
  error = std::move(text);
  return InputStatus::kMalformed;
}

}  // namespace

uint64_t Y4mHeader::FrameBytes() const { return PlanarFrameBytes(width, height); }

InputStatus ParseY4mStreamHeader(std::string_view line, Y4mHeader& header, std::string& error) {
  // The byte after the magic must be a space, which refuses "YUV4MPEG2X". The bare magic passes
  // here and fails below for want of W and H.
  if (line.substr(0, kStreamMagic.size()) != kStreamMagic ||
      (line.size() > kStreamMagic.size() && line[kStreamMagic.size()] != ' ')) {
    return Malformed(error, kNotY4m);
  }
  // Tags are collected in a local copy, so a malformed line leaves the caller's header untouched.
  Y4mHeader h;
  bool haveWidth = false;
  bool haveHeight = false;
  size_t pos = kStreamMagic.size();
  while (pos < line.size()) {
    // Without a further space, find gives npos and min cuts it to the line's end; pos then lands
    // past the end and stops the loop. The first round starts on the space after the magic and
    // yields an empty tag, as doubled spaces do.
    const size_t end = std::min(line.find(' ', pos), line.size());
    const std::string_view tag = line.substr(pos, end - pos);
    pos = end + 1;
    if (tag.empty()) continue;
    const std::string_view value = tag.substr(1);
    const std::string quoted = "\"" + std::string(tag) + "\"";
    switch (tag[0]) {
      case 'W':
        if (!ParseCount(value, h.width) || h.width < 1 || h.width > kMaxFrameDimension)
          return Malformed(error, "bad width " + quoted + " in the stream header");
        haveWidth = true;
        break;
      case 'H':
        if (!ParseCount(value, h.height) || h.height < 1 || h.height > kMaxFrameDimension)
          return Malformed(error, "bad height " + quoted + " in the stream header");
        haveHeight = true;
        break;
      case 'F': {
        int32_t num = 0;
        int32_t den = 0;
        // 0:0 stands for an unknown rate and falls back to 25:1 with frameRateGiven false. A
        // single zero, as in F30:0, is an error, so fpsDen can't become zero.
        if (!ParseRatio(value, num, den) || ((num == 0) != (den == 0)))
          return Malformed(error, "bad frame rate " + quoted + " in the stream header");
        h.frameRateGiven = num != 0;
        h.fpsNum = num != 0 ? num : 25;
        h.fpsDen = num != 0 ? den : 1;
        break;
      }
      case 'A':
        if (!ParseRatio(value, h.sarNum, h.sarDen) || ((h.sarNum == 0) != (h.sarDen == 0)))
          return Malformed(error, "bad pixel aspect " + quoted + " in the stream header");
        break;
      case 'I':
        if (value.size() != 1 || std::string_view("ptbm?").find(value[0]) == std::string_view::npos)
          return Malformed(error, "bad interlacing " + quoted + " in the stream header");
        h.interlace = value[0];
        break;
      case 'C':
        if (value.empty()) return Malformed(error, "empty colour space tag in the stream header");
        h.colourspace = std::string(value);
        break;
      default:
        // X tags carry private data; letters this reader does not know are
        // skipped the same way, as the format asks.
        break;
    }
  }
  if (!haveWidth || !haveHeight) return Malformed(error, "the stream header lacks the width (W) or height (H)");
  // Stored before the colour space check, so the caller still gets the parsed header along with
  // kUnsupported.
  header = h;
  if (!IsFourTwoZero(h.colourspace)) {
    error = "the input is C" + h.colourspace +
            ", not 4:2:0; convert it first, e.g. ffmpeg -i IN -pix_fmt yuv420p -f yuv4mpegpipe -";
    return InputStatus::kUnsupported;
  }
  return InputStatus::kOk;
}

InputStatus ParseY4mFrameHeader(std::string_view line, std::string& error) {
  if (line.substr(0, kFrameMagic.size()) != kFrameMagic ||
      (line.size() > kFrameMagic.size() && line[kFrameMagic.size()] != ' ')) {
    return Malformed(error, "expected a frame header (\"FRAME\")");
  }
  return InputStatus::kOk;
}

InputStatus Y4mReader::ReadLine(std::string& line, const char* what) {
  line.clear();
  uint8_t c = 0;
  for (;;) {
    // Reading one byte at a time stops exactly behind the line feed, leaving the samples that
    // follow in the source.
    if (source_.Read(&c, 1) != 1) {
      if (source_.Failed()) {
        error_ = std::string("reading the ") + what + " failed";
        return InputStatus::kReadError;
      }
      if (line.empty()) return InputStatus::kEnd;
      error_ = std::string("the input ends inside the ") + what;
      return InputStatus::kTruncated;
    }
    if (c == '\n') return InputStatus::kOk;
    // Tested after the line feed, so a line of exactly 4096 bytes is accepted and one more byte is
    // refused.
    if (line.size() == kY4mMaxHeaderLine) {
      error_ = std::string("the ") + what + " is longer than " + std::to_string(kY4mMaxHeaderLine) + " bytes";
      return InputStatus::kMalformed;
    }
    line.push_back(static_cast<char>(c));
  }
}

InputStatus Y4mReader::ReadHeader() {
  // The signature first, so that raw frames are told apart at once rather
  // than taken for an endless header line.
  std::string line;
  uint8_t c = 0;
  while (line.size() < kStreamMagic.size() && source_.Read(&c, 1) == 1) {
    line.push_back(static_cast<char>(c));
    // Stops at the first byte that differs from the magic.
    if (line.back() != kStreamMagic[line.size() - 1]) return Malformed(error_, kNotY4m);
  }
  if (source_.Failed()) {
    error_ = "reading the stream header failed";
    return InputStatus::kReadError;
  }
  if (line.empty()) {
    error_ = "the input is empty";
    return InputStatus::kMalformed;
  }
  if (line.size() < kStreamMagic.size()) return Malformed(error_, kNotY4m);
  std::string rest;
  const InputStatus status = ReadLine(rest, "stream header");
  // ReadLine saw nothing left, but the magic has already been consumed, so this is a cut header
  // and not a clean end.
  if (status == InputStatus::kEnd) {
    error_ = "the input ends inside the stream header";
    return InputStatus::kTruncated;
  }
  if (status != InputStatus::kOk) return status;
  line += rest;
  // The 1 is the line feed ReadLine dropped: "YUV4MPEG2 W640 H360" has 19 characters and counts as
  // 20 bytes.
  headerBytes_ = line.size() + 1;
  return ParseY4mStreamHeader(line, header_, error_);
}

InputStatus Y4mReader::ReadFrame(std::vector<uint8_t>& frame) {
  // Messages count frames from 1; framesRead_ only advances once a frame is complete.
  const std::string frameName = "frame " + std::to_string(framesRead_ + 1);
  std::string line;
  InputStatus status = ReadLine(line, "frame header");
  if (status == InputStatus::kEnd) return status;
  if (status != InputStatus::kOk) {
    error_ = frameName + ": " + error_;
    return status;
  }
  if (ParseY4mFrameHeader(line, error_) != InputStatus::kOk) {
    error_ = frameName + ": " + error_;
    return InputStatus::kMalformed;
  }
  const uint64_t size = header_.FrameBytes();
  frame.resize(size);
  const size_t got = source_.Read(frame.data(), frame.size());
  // A short count is taken as failure or end of input, with Failed telling which. frame already
  // has its full size by then, so its contents must not be used unless kOk is returned.
  if (got != frame.size()) {
    if (source_.Failed()) {
      error_ = frameName + ": reading its samples failed";
      return InputStatus::kReadError;
    }
    error_ = frameName + ": the input ends after " + std::to_string(got) + " of its " + std::to_string(size) + " bytes";
    return InputStatus::kTruncated;
  }
  ++framesRead_;
  return InputStatus::kOk;
}

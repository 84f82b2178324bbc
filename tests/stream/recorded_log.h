// Native tests link this in place of Pellmark.dll: Log records every line.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct RecordedLine {
  int32_t level;
  std::string text;  // up to the first NUL, never past the length passed
  int32_t length;    // as passed
  bool operator==(const RecordedLine& o) const { return level == o.level && text == o.text && length == o.length; }
};

std::vector<RecordedLine>& RecordedLog();

inline void PrintTo(const RecordedLine& l, std::ostream* os) {
  *os << "{" << l.level << ", \"" << l.text << "\", " << l.length << "}";
}

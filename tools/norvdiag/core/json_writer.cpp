/*
 * Builds the JSON text in one string as the calls arrive, with no tree behind it. The public calls
 * that write a value pass through Key, which places the comma, line break and indent, and then
 * append the value. hasItems_ has one entry per open object or list, telling whether it holds an
 * item yet, so each Begin needs its matching End.
 */
#include "tools/norvdiag/core/json_writer.h"

#include <cstdio>

namespace norvdiag {

void JsonWriter::Key(const char* key) {
  // Empty only for the outermost value, which gets no comma or indent. Inside two open containers
  // an item starts with four spaces.
  if (!hasItems_.empty()) {
    if (hasItems_.back()) text_ += ',';
    hasItems_.back() = true;
    text_ += '\n';
    text_.append(2 * hasItems_.size(), ' ');
  }
  if (key) {
    Quoted(key);
    text_ += ": ";
  }
}

void JsonWriter::Open(char bracket) {
  text_ += bracket;
  hasItems_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  // Close needs an open container, since back() and pop_back() on an empty vector are undefined.
  // One without items closes on the same line, as "{}" or "[]".
  bool items = hasItems_.back();
  hasItems_.pop_back();
  if (items) {
    text_ += '\n';
    text_.append(2 * hasItems_.size(), ' ');
  }
  text_ += bracket;
  if (hasItems_.empty()) text_ += '\n';
}

void JsonWriter::Quoted(const std::string& value) {
  text_ += '"';
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      text_ += escape;
    } else {
      text_ += static_cast<char>(c);
    }
  }
  text_ += '"';
}

JsonWriter& JsonWriter::BeginObject(const char* key) {
  Key(key);
  Open('{');
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  Close('}');
  return *this;
}

JsonWriter& JsonWriter::BeginList(const char* key) {
  Key(key);
  Open('[');
  return *this;
}

JsonWriter& JsonWriter::EndList() {
  Close(']');
  return *this;
}

JsonWriter& JsonWriter::Field(const char* key, const std::string& value) {
  Key(key);
  Quoted(value);
  return *this;
}

JsonWriter& JsonWriter::Field(const char* key, int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Field(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null(const char* key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Field(const char* key, const std::vector<int>& values) {
  Key(key);
  text_ += '[';
  // Numbers stay on one line, as in [1, 2], while the list of strings below puts each item on its
  // own line through Item.
  for (size_t i = 0; i < values.size(); ++i) text_ += (i ? ", " : "") + std::to_string(values[i]);
  text_ += ']';
  return *this;
}

JsonWriter& JsonWriter::Field(const char* key, const std::vector<std::string>& values) {
  BeginList(key);
  for (const std::string& v : values) Item(v);
  return EndList();
}

JsonWriter& JsonWriter::Item(const std::string& value) {
  Key(nullptr);
  Quoted(value);
  return *this;
}

}  // namespace norvdiag

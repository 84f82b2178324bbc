// A small streaming JSON writer: objects, lists, strings, numbers and bools,
// with the commas and escapes in the right places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvdiag {

class JsonWriter {
 public:
  JsonWriter& BeginObject(const char* key = nullptr);
  JsonWriter& EndObject();
  JsonWriter& BeginList(const char* key);
  JsonWriter& EndList();
  JsonWriter& Field(const char* key, const std::string& value);
  JsonWriter& Field(const char* key, const char* value) { return Field(key, std::string(value)); }
  JsonWriter& Field(const char* key, int64_t value);
  JsonWriter& Field(const char* key, int value) { return Field(key, static_cast<int64_t>(value)); }
  JsonWriter& Field(const char* key, bool value);
  JsonWriter& Field(const char* key, const std::vector<int>& values);
  JsonWriter& Field(const char* key, const std::vector<std::string>& values);
  // A value that is not there: null.
  JsonWriter& Null(const char* key);
  // A bare string inside a list.
  JsonWriter& Item(const std::string& value);

  const std::string& text() const { return text_; }

 private:
  void Key(const char* key);
  void Open(char bracket);
  void Close(char bracket);
  void Quoted(const std::string& value);

  std::string text_;
  std::vector<bool> hasItems_;
};

}  // namespace norvdiag

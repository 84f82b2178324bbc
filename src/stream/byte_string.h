// A growable byte buffer that keeps its storage when emptied. Growth reports
// failure instead of throwing, so callers on a streaming thread stay in control.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteString {
 public:
  ByteString() = default;
  ~ByteString();
  ByteString(const ByteString&) = delete;
  ByteString& operator=(const ByteString&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  // Each answers false, leaving the contents as they were, when memory runs out.
  bool Append(const uint8_t* bytes, size_t count);
  bool Assign(const uint8_t* bytes, size_t count);
  bool Assign(const ByteString& other) { return Assign(other.data_, other.size_); }

  // Room for wanted bytes in all; false when memory runs out.
  bool Reserve(size_t wanted);

  // Empties the string; the storage stays for the next use.
  void Clear() { size_ = 0; }
  // Drops the first count bytes (all when there are fewer), keeping the storage.
  void EraseFront(size_t count);
  // Keeps the first count bytes (all when there are fewer).
  void Truncate(size_t count) { size_ = count < size_ ? count : size_; }

 private:

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

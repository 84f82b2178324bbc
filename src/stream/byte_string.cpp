/*
 * Keeps bytes in one heap block that grows through Reserve and is freed only by the destructor.
 * Appending and assigning reserve first and change the contents only once there is room.
 */
#include "stream/byte_string.h"

#include <cstring>

#include "stream/allocation.h"

ByteString::~ByteString() { FreeBytes(data_); }

bool ByteString::Reserve(size_t wanted) {
  if (wanted <= capacity_) return true;
  // Grows by half, or to wanted if that is more: from 100, asking for 101 gives 150 and asking for
  // 400 gives 400.
  size_t grown = capacity_ <= SIZE_MAX - capacity_ / 2 ? capacity_ + capacity_ / 2 : SIZE_MAX;
  size_t capacity = grown > wanted ? grown : wanted;
  void* block = ReallocateBytes(data_, capacity);
  if (block == nullptr) return false;
  data_ = static_cast<uint8_t*>(block);
  capacity_ = capacity;
  return true;
}

bool ByteString::Append(const uint8_t* bytes, size_t count) {
  if (count == 0) return true;
  // Comparing with the remaining range keeps size_ + count from wrapping.
  if (count > SIZE_MAX - size_ || !Reserve(size_ + count)) return false;
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
  return true;
}

bool ByteString::Assign(const uint8_t* bytes, size_t count) {
  if (bytes == data_ && count <= size_) {
    size_ = count;
    return true;
  }
  if (!Reserve(count)) return false;
  if (count != 0) std::memmove(data_, bytes, count);
  size_ = count;
  return true;
}

void ByteString::EraseFront(size_t count) {
  if (count >= size_) {
    size_ = 0;
    return;
  }
  std::memmove(data_, data_ + count, size_ - count);
  size_ -= count;
}

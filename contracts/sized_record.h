// A host's sized record (its first field its size in bytes, as the host's
// header declared it): the bytes below the host's size go each way, no byte
// beyond it. The 32-bit library fills the host's record by this rule, and
// the 64-bit one carries records through the bridge's command block by it
// (the block's record is this header's; a host's larger size reaches the
// library as this size, which is what the library fills in either case).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sized_record {

template <typename Record>
size_t CarriedBytes(uint32_t hostSize) {
  return std::min<size_t>(hostSize, sizeof(Record));
}

// The block's record as the host's: its size (at most this record's), the
// host's bytes below it, zeros above.
template <typename Record>
void CarryIn(const Record& host, Record& carried) {
  carried = Record{};
  const size_t bytes = CarriedBytes<Record>(host.size);
  if (bytes > sizeof host.size)
    std::memcpy(reinterpret_cast<uint8_t*>(&carried) + sizeof host.size,
                reinterpret_cast<const uint8_t*>(&host) + sizeof host.size, bytes - sizeof host.size);
  carried.size = static_cast<uint32_t>(bytes);
}

// What the library left in the block's record, back into the host's below
// its size; the host's size stays as the host set it.
template <typename Record>
void CarryOut(const Record& carried, Record& host) {
  const size_t bytes = CarriedBytes<Record>(host.size);
  if (bytes > sizeof host.size)
    std::memcpy(reinterpret_cast<uint8_t*>(&host) + sizeof host.size,
                reinterpret_cast<const uint8_t*>(&carried) + sizeof host.size, bytes - sizeof host.size);
}

}  // namespace sized_record

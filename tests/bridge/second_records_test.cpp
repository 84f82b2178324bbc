// What the 64-bit library's second interface keeps to itself: the sized
// records carried through the command block (no byte past the host's size
// either way, the host's size kept) and the registry of session handles
// (never an address, never given twice).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <set>

#include "bridge/x64/session_registry.h"
#include "sized_record.h"
#include "norvane.h"

namespace {

// A host record of `size` bytes at the front of a buffer of 0xEE bytes, so
// that a write past it shows.
struct HostFacts {
  alignas(8) uint8_t bytes[sizeof(NorvFrameFacts) + 16];
  NorvFrameFacts& facts() { return *reinterpret_cast<NorvFrameFacts*>(bytes); }
};

}  // namespace

TEST(SizedRecord, OnlyTheBytesBelowTheHostsSizeGoEachWay) {
  struct Row {
    uint32_t size;
    uint32_t carried;  // the size the library sees
  };
  const Row rows[] = {
      {0, 0},
      {4, 4},
      {offsetof(NorvFrameFacts, pts), offsetof(NorvFrameFacts, pts)},
      {offsetof(NorvFrameFacts, flags) + 2, offsetof(NorvFrameFacts, flags) + 2},
      {sizeof(NorvFrameFacts), sizeof(NorvFrameFacts)},
      {sizeof(NorvFrameFacts) + 16, sizeof(NorvFrameFacts)},  // a newer host's
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    HostFacts host;
    std::memset(host.bytes, 0xEE, sizeof host.bytes);
    host.facts().size = row.size;
    NorvFrameFacts carried;
    std::memset(&carried, 0x55, sizeof carried);
    sized_record::CarryIn(host.facts(), carried);
    EXPECT_EQ(carried.size, row.carried);
    const auto* in = reinterpret_cast<const uint8_t*>(&carried);
    for (size_t i = sizeof(uint32_t); i < sizeof carried; ++i)
      ASSERT_EQ(in[i], i < row.carried ? 0xEE : 0) << "byte " << i << " carried in";

    // The library fills the whole record it was given.
    NorvFrameFacts filled;
    std::memset(&filled, 0x77, sizeof filled);
    filled.size = carried.size;
    sized_record::CarryOut(filled, host.facts());
    EXPECT_EQ(host.facts().size, row.size) << "the host's size stays";
    for (size_t i = sizeof(uint32_t); i < sizeof host.bytes; ++i)
      ASSERT_EQ(host.bytes[i], i < row.carried ? 0x77 : 0xEE) << "byte " << i << " carried out";
  }
}

TEST(SessionRegistry, HandlesAreNumbersGivenOnceAndUnknownOnceClosed) {
  SessionRegistry<int> registry;
  EXPECT_EQ(registry.Find(nullptr), nullptr);
  int stack = 0;
  EXPECT_EQ(registry.Find(reinterpret_cast<NorvSession*>(&stack)), nullptr) << "a pointer the host made up";

  std::set<NorvSession*> given;
  NorvSession* first = registry.Add(std::make_unique<int>(1));
  NorvSession* second = registry.Add(std::make_unique<int>(2));
  given.insert(first);
  given.insert(second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, second);
  ASSERT_NE(registry.Find(second), nullptr);
  EXPECT_EQ(*registry.Find(second), 2);
  registry.Remove(first);
  EXPECT_EQ(registry.Find(first), nullptr) << "a closed handle";
  EXPECT_EQ(*registry.Find(second), 2) << "the other stays";
  // Whatever opens later, a closed handle never names it.
  for (int i = 0; i < 100; ++i) {
    NorvSession* next = registry.Add(std::make_unique<int>(3 + i));
    EXPECT_TRUE(given.insert(next).second) << "handle given twice";
    registry.Remove(next);
  }
  EXPECT_EQ(registry.Find(first), nullptr);
  EXPECT_EQ(registry.size(), 1u);
}

/*
 * Loads the library and checks its binary contract with a 32-bit host: the table of function
 * pointers it fills in, its answer to a null table, and who cleans the stack. The table tests work
 * on pointers alone, while the last test really calls each entry point with zeros through the
 * assembly helper.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "tests/support/log_file.h"
#include "tests/support/norvane_library.h"

namespace {

// Calls fn with eight zero arguments and answers how many bytes the call left
// pushed: 32 for a cdecl callee, fewer if the callee popped its own arguments.
uint32_t BytesLeftOnStackAfterCall(void* fn) {
  uint32_t before, after;
  // The stack pointer is kept in ESI and the target in EBX, registers a callee must preserve, so
  // both survive the call. ESP is restored from ESI at the end, whatever the callee popped.
  asm volatile(
      "mov %%esp, %0\n\t"
      "pushl $0\n\tpushl $0\n\tpushl $0\n\tpushl $0\n\t"
      "pushl $0\n\tpushl $0\n\tpushl $0\n\tpushl $0\n\t"
      "call *%2\n\t"
      "mov %%esp, %1\n\t"
      "mov %0, %%esp\n\t"
      : "=&S"(before), "=&D"(after)
      : "b"(fn)
      : "eax", "ecx", "edx", "memory", "cc");
  // The stack grows downwards: eight untouched pushes give 32, while a callee popping two
  // arguments would give 24.
  return before - after;
}

// The range is half-open, from the load address up to SizeOfImage in the mapped PE header.
bool InsideModule(HMODULE module, void* fn) {
  auto base = reinterpret_cast<uintptr_t>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  auto p = reinterpret_cast<uintptr_t>(fn);
  return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
}

}  // namespace

TEST(NORVCreateEncoder, OverwritesAllFiveSlots) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  EncoderOps ops;
  // A slot left unwritten would keep 0xCDCDCDCD, and two such slots would also fail the pairwise
  // comparison below.
  memset(&ops, 0xCD, sizeof ops);
  ASSERT_EQ(lib.createEncoder(&ops), NORV_OK);
  void* slots[] = {reinterpret_cast<void*>(ops.init), reinterpret_cast<void*>(ops.encode),
                   reinterpret_cast<void*>(ops.getEncodedFrame), reinterpret_cast<void*>(ops.getSpsPps),
                   reinterpret_cast<void*>(ops.close)};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(InsideModule(lib.module(), slots[i])) << "slot " << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(slots[i], slots[j]) << i << " " << j;
  }
}

TEST(NORVCreateEncoder, NullTableAnswersOneAndLogsOneError) {
  TruncateLogFile();
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(lib.createEncoder(nullptr), NORV_FAILED);
  auto log = ReadLogFile();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, "ERROR");
  EXPECT_EQ(log[0].text, "you input a null encoder, please allocate it before");
}

// A host may pass more arguments than an entry point reads; only a cdecl
// callee leaves them for the caller to clean.
TEST(EntryPoints, ExtraArgumentsAreLeftForTheCallerToClean) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  EncoderOps ops{};
  ASSERT_EQ(lib.createEncoder(&ops), NORV_OK);
  // The table must be filled before this, since this call passes a null one.
  EXPECT_EQ(BytesLeftOnStackAfterCall(reinterpret_cast<void*>(lib.createEncoder)), 32u);
  EXPECT_EQ(BytesLeftOnStackAfterCall(reinterpret_cast<void*>(ops.getEncodedFrame)), 32u);
  EXPECT_EQ(BytesLeftOnStackAfterCall(reinterpret_cast<void*>(ops.getSpsPps)), 32u);
  EXPECT_EQ(BytesLeftOnStackAfterCall(reinterpret_cast<void*>(ops.close)), 32u);
  EXPECT_EQ(BytesLeftOnStackAfterCall(reinterpret_cast<void*>(ops.init)), 32u);
  EXPECT_EQ(BytesLeftOnStackAfterCall(reinterpret_cast<void*>(ops.encode)), 32u);
}

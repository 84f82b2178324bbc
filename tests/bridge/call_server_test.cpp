// The helper's call server (bridge/helper) against a stand-in for the 32-bit
// library, in the 32-bit tree: after a close it says in the command block
// whether the library still holds its session, and keeps the frame sections
// exactly as long. The library's own closes answer NORV_FAILED both for a
// graph that did not stop (the session stays, its frame channel with it) and
// for lost frames (the session is closed); the real library's second kind
// goes through the bridge in tests/bridge/bridge_closing_test.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bridge/helper/call_server.h"
#include "bridge_protocol.h"
#include "common/win_handles.h"
#include "pellmark.h"

static_assert(sizeof(void*) == 4, "the helper's width");

namespace {

using bridge::Call;

constexpr uint32_t kInputBytes = 4096;
constexpr uint32_t kOutputBytes = 3 * 4096;

// The stand-in library: its close answers what the test says, and its
// collection records the room it was given.
int32_t closeAnswer = NORV_OK;
uint32_t offeredCapacity = 0;
const uint8_t* offeredBuffer = nullptr;

int32_t FakeInit(void**, const EncoderParams*) { return NORV_OK; }
int encodeCalls = 0;
const uint8_t* encodedFrame = nullptr;
int32_t FakeEncode(void*, void*, const uint8_t* buffer, uint32_t) {
  ++encodeCalls;
  encodedFrame = buffer;
  return NORV_OK;
}
int32_t FakeGetEncodedFrame(void*, uint8_t* buffer, uint32_t* length, int32_t*) {
  offeredBuffer = buffer;
  offeredCapacity = *length;
  *length = 0;
  return NORV_OK;
}
int32_t FakeGetSpsPps(void*, uint8_t*, uint32_t* length) {
  *length = 0;
  return NORV_OK;
}
int32_t FakeClose() { return closeAnswer; }
int32_t FakeIsOk() { return NORV_FAILED; }
// What the stand-in library answers NORVSessionHeld.
bool libraryHolds = false;
int32_t FakeSessionHeld() { return libraryHolds ? 1 : 0; }

std::vector<std::string> errorLines;
void FakeLog(int32_t level, const char* message, int32_t length) {
  if (level == kLogError) errorLines.emplace_back(message, static_cast<size_t>(length));
}

// A section handle of this process for the server to own, as the bridge
// lends it.
uint32_t Lent(HANDLE section) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), section, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(copy));
}

class CallServerClosing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(input && output);
    closeAnswer = NORV_OK;
    libraryHolds = false;
  }

  void Share() {
    block->inputSection = Lent(input.get());
    block->inputCapacity = kInputBytes;
    block->outputSection = Lent(output.get());
    block->outputCapacity = kOutputBytes;
    ++block->sectionGeneration;
  }

  void Serve(Call call) {
    block->call = static_cast<uint32_t>(call);
    block->pointerFlags = 0;
    server.Serve();
  }

  // The room the library is offered for a frame: the output section's, or
  // none once the server has let its sections go.
  uint32_t Offered() {
    block->length = 1u << 20;
    offeredCapacity = 0xFFFFFFFF;
    Serve(Call::kGetEncodedFrame);
    return offeredCapacity;
  }

  std::unique_ptr<bridge::CommandBlock> block = std::make_unique<bridge::CommandBlock>();
  EncoderOps ops{FakeInit, FakeEncode, FakeGetEncodedFrame, FakeGetSpsPps, FakeClose};
  CallServer server{*block, ops, FakeIsOk, FakeSessionHeld, FakeLog};
  UniqueHandle input{CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kInputBytes, nullptr)};
  UniqueHandle output{CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kOutputBytes, nullptr)};
};

}  // namespace

TEST_F(CallServerClosing, AGraphThatDidNotStopKeepsTheSessionAndItsSections) {
  Share();
  ASSERT_EQ(Offered(), kOutputBytes);
  libraryHolds = true;
  closeAnswer = NORV_FAILED;
  block->sessionOpen = 0;
  Serve(Call::kClose);
  EXPECT_EQ(block->result, NORV_FAILED);
  EXPECT_EQ(block->sessionOpen, 1u);
  EXPECT_EQ(Offered(), kOutputBytes) << "the frames still queued come out through the section";
  // The next close stops the graph: the library lets the session go.
  libraryHolds = false;
  closeAnswer = NORV_OK;
  Serve(Call::kClose);
  EXPECT_EQ(block->result, NORV_OK);
  EXPECT_EQ(block->sessionOpen, 0u);
  EXPECT_EQ(Offered(), 0u);
}

TEST_F(CallServerClosing, LostFramesReportedByAClosedSessionReleaseTheSections) {
  Share();
  ASSERT_EQ(Offered(), kOutputBytes);
  closeAnswer = NORV_FAILED;
  block->sessionOpen = 1;
  Serve(Call::kClose);
  EXPECT_EQ(block->result, NORV_FAILED);
  EXPECT_EQ(block->sessionOpen, 0u);
  EXPECT_EQ(Offered(), 0u) << "the sections went with the session";
  EXPECT_EQ(offeredBuffer != nullptr, true) << "the library still gets a buffer of no room";
}

TEST_F(CallServerClosing, AClosedSessionReleasesTheSections) {
  Share();
  ASSERT_EQ(Offered(), kOutputBytes);
  block->sessionOpen = 1;
  Serve(Call::kClose);
  EXPECT_EQ(block->result, NORV_OK);
  EXPECT_EQ(block->sessionOpen, 0u);
  EXPECT_EQ(Offered(), 0u);
  // The next session's sections are taken as before.
  Share();
  EXPECT_EQ(Offered(), kOutputBytes);
}

// A lent frame section the helper cannot map: the encode is refused before the
// library could copy a frame out of memory that is not the host's, and the
// mapping's failure is logged.
TEST_F(CallServerClosing, AFrameSectionThatCannotBeMappedRefusesTheFrame) {
  UniqueHandle notASection(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(notASection);
  block->inputSection = Lent(notASection.get());
  block->inputCapacity = kInputBytes;
  block->outputSection = Lent(output.get());
  block->outputCapacity = kOutputBytes;
  ++block->sectionGeneration;
  errorLines.clear();
  encodeCalls = 0;
  block->call = static_cast<uint32_t>(Call::kEncode);
  block->pointerFlags = 0;
  block->length = kInputBytes;
  server.Serve();
  EXPECT_EQ(block->result, NORV_FAILED);
  EXPECT_EQ(encodeCalls, 0) << "the library was handed a frame it would read past";
  ASSERT_EQ(errorLines.size(), 1u);
  EXPECT_EQ(errorLines[0].rfind("The 32-bit helper could not map a frame section of 4096 bytes, error ", 0), 0u)
      << errorLines[0];
  // The end of the stream still reaches the library.
  block->pointerFlags = bridge::kBufferNull;
  block->length = 0;
  server.Serve();
  EXPECT_EQ(encodeCalls, 1);
  // The next session's sections are taken as before.
  Share();
  EXPECT_EQ(Offered(), kOutputBytes);
  block->call = static_cast<uint32_t>(Call::kEncode);
  block->pointerFlags = 0;
  block->length = kInputBytes;
  server.Serve();
  EXPECT_EQ(encodeCalls, 2);
}

// Without a frame section the library is handed a placeholder of one byte:
// only when it refuses the frame unread (it holds no session, or the length
// is beyond the frame the section was made for) may it get one. A session
// the helper was lent no section for refuses its frames here, with a line.
TEST_F(CallServerClosing, AFrameNoSectionHoldsReachesOnlyALibraryThatRefusesIt) {
  const struct {
    const char* name;
    bool session;  // the library holds one
    bool sections;
    uint32_t pointerFlags;
    uint32_t length;
    bool reachesTheLibrary;
  } cases[] = {
      {"no session: the library refuses it", false, false, 0, kInputBytes, true},
      {"a frame in the section", true, true, 0, kInputBytes, true},
      {"beyond the section: the library refuses it by its size", true, true, 0, kInputBytes + 1, true},
      {"a session without a section", true, false, 0, kInputBytes, false},
      {"the end of its stream", true, false, bridge::kBufferNull, 0, true},
      {"the end of its stream with a buffer", true, false, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    libraryHolds = c.session;
    // The host's frame in the section, as the bridge copies it there.
    MappedView host(MapViewOfFile(input.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_TRUE(host);
    static_cast<uint8_t*>(host.get())[0] = 0xAB;
    if (c.sections) Share();
    errorLines.clear();
    encodeCalls = 0;
    block->call = static_cast<uint32_t>(Call::kEncode);
    block->pointerFlags = c.pointerFlags;
    block->length = c.length;
    server.Serve();
    EXPECT_EQ(encodeCalls, c.reachesTheLibrary ? 1 : 0);
    if (c.reachesTheLibrary) {
      EXPECT_EQ(block->result, NORV_OK);
      EXPECT_TRUE(errorLines.empty());
      if (c.sections && c.length == kInputBytes) EXPECT_EQ(encodedFrame[0], 0xAB) << "the frame is the section's";
    } else {
      EXPECT_EQ(block->result, NORV_FAILED);
      EXPECT_EQ(errorLines,
                std::vector<std::string>{
                    "NORVEncode refused: the 32-bit helper holds no frame section for the session's frames"});
    }
    // The session's close lets its sections go for the next case.
    block->sessionOpen = 0;
    libraryHolds = false;
    Serve(Call::kClose);
  }
}

// A frame the host wrote into the library's own slot for it: the library is
// handed that address, whatever the input section holds, and the next frame
// without one comes from the input section again.
TEST_F(CallServerClosing, AFrameInTheLibrarysSlotReachesTheLibraryThere) {
  libraryHolds = true;
  Share();
  MappedView host(MapViewOfFile(input.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_TRUE(host);
  static_cast<uint8_t*>(host.get())[0] = 0xAB;
  uint8_t slot[64] = {0xCD};
  block->call = static_cast<uint32_t>(Call::kEncode);
  block->pointerFlags = 0;
  block->length = sizeof slot;
  block->frameInSlot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot));
  server.Serve();
  EXPECT_EQ(block->result, NORV_OK);
  EXPECT_EQ(encodedFrame, slot);
  block->frameInSlot = 0;
  server.Serve();
  EXPECT_EQ(block->result, NORV_OK);
  EXPECT_EQ(encodedFrame[0], 0xAB) << "the frame is the input section's";
  block->sessionOpen = 0;
  libraryHolds = false;
  Serve(Call::kClose);
}

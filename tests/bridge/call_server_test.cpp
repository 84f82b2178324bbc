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
      if (c.sections && c.length == kInputBytes) {
        EXPECT_EQ(encodedFrame[0], 0xAB) << "the frame is the section's";
      }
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

namespace {

// The stand-in library's second table: what each operation was handed.
NorvSession* const kLibrarySession = reinterpret_cast<NorvSession*>(uintptr_t{0x7A10});
struct SecondCall {
  NorvSession* session = nullptr;
  const void* record = nullptr;
  uint32_t recordSize = 0;
  const uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  int64_t hostTime = 0;
  int32_t kind = 0;
} handed;
int32_t close2Answer = NORV_OK;

int32_t FakeOpen2(NorvSession** session, const EncoderParams*, const NorvOpenOptions* options) {
  handed = SecondCall{};
  handed.record = options;
  handed.recordSize = options ? options->size : 0;
  *session = kLibrarySession;
  return NORV_OK;
}
int32_t FakeEncode2(NorvSession* session, const uint8_t* frame, uint32_t length, int64_t hostTime) {
  handed = SecondCall{session, nullptr, 0, frame, length, hostTime, 0};
  return NORV_OK;
}
int32_t FakeReceive2(NorvSession* session, uint8_t* buffer, uint32_t capacity, NorvFrameFacts* facts) {
  handed = SecondCall{session, facts, facts ? facts->size : 0, buffer, capacity, 0, 0};
  if (facts) facts->pts = 42;
  return NORV_OK;
}
int32_t FakeGetParameterSets2(NorvSession* session, int32_t kind, uint8_t* buffer, uint32_t capacity,
                              uint32_t* length) {
  handed = SecondCall{session, length, 0, buffer, capacity, 0, kind};
  *length = 9;
  return NORV_BUFFER_TOO_SMALL;
}
int32_t FakeGetSessionFacts2(NorvSession* session, NorvSessionFacts* facts) {
  handed = SecondCall{session, facts, facts ? facts->size : 0, nullptr, 0, 0, 0};
  return NORV_OK;
}
int32_t FakeClose2(NorvSession* session) {
  handed = SecondCall{session};
  return close2Answer;
}

class CallServerSecond : public CallServerClosing {
 protected:
  void SetUp() override {
    CallServerClosing::SetUp();
    close2Answer = NORV_OK;
    errorLines.clear();
  }
  void Serve2(Call call, uint32_t pointerFlags = 0) {
    block->call = static_cast<uint32_t>(call);
    block->pointerFlags = pointerFlags;
    second.Serve();
  }

  EncoderOps2 ops2{sizeof(EncoderOps2),  FakeOpen2, FakeEncode2, FakeReceive2, FakeGetParameterSets2,
                   FakeGetSessionFacts2, FakeClose2};
  CallServer second{*block, ops, FakeIsOk, FakeSessionHeld, FakeLog, &ops2};
};

}  // namespace

// The sections serve the default session and the second interface's alike:
// the default's close keeps them for a session still open, the last close
// lets them go, and the block says so each time.
TEST_F(CallServerSecond, TheSectionsStayWhileAnySessionHoldsThem) {
  Share();
  Serve2(Call::kOpen2, bridge::kOptionsNull);
  ASSERT_EQ(block->result, NORV_OK);
  EXPECT_EQ(block->session, reinterpret_cast<uintptr_t>(kLibrarySession));
  EXPECT_EQ(handed.record, nullptr) << "no options";
  Serve2(Call::kOpen2, bridge::kOptionsNull);
  const auto offered = [&] {
    block->capacity = 1u << 20;
    handed.capacity = 0xFFFFFFFF;
    Serve2(Call::kReceive2);
    return handed.capacity;
  };
  libraryHolds = false;
  Serve2(Call::kClose);
  EXPECT_EQ(block->sectionsKept, 1u);
  EXPECT_EQ(offered(), kOutputBytes) << "kept for the sessions still open";
  // A close the library refuses (its graph did not stop) keeps the session.
  close2Answer = NORV_FAILED;
  Serve2(Call::kClose2);
  close2Answer = NORV_LOST;
  Serve2(Call::kClose2);
  EXPECT_EQ(block->sectionsKept, 1u);
  EXPECT_EQ(offered(), kOutputBytes);
  close2Answer = NORV_OK;
  Serve2(Call::kClose2);
  EXPECT_EQ(block->sectionsKept, 0u);
  EXPECT_EQ(offered(), 0u) << "gone with the last session";
}

// The library gets the session the block names, the frame in the input
// section with the host's time, the units' room bounded by the output
// section, and the records in the block as the host sized them.
TEST_F(CallServerSecond, EachCallReachesTheLibraryAsTheHostMadeIt) {
  Share();
  MappedView host(MapViewOfFile(input.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_TRUE(host);
  block->options.size = 8;
  Serve2(Call::kOpen2);
  EXPECT_EQ(handed.record, &block->options);
  EXPECT_EQ(handed.recordSize, 8u);
  block->session = reinterpret_cast<uintptr_t>(kLibrarySession);

  static_cast<uint8_t*>(host.get())[0] = 0xAB;
  block->length = kInputBytes;
  block->hostTime = -5000000000LL;
  Serve2(Call::kEncode2);
  EXPECT_EQ(handed.session, kLibrarySession);
  ASSERT_NE(handed.buffer, nullptr);
  EXPECT_EQ(handed.buffer[0], 0xAB) << "the frame is the input section's";
  EXPECT_EQ(handed.capacity, kInputBytes);
  EXPECT_EQ(handed.hostTime, -5000000000LL);
  Serve2(Call::kEncode2, bridge::kBufferNull);
  EXPECT_EQ(handed.buffer, nullptr) << "the end of the stream";

  block->capacity = kOutputBytes + 1;
  block->frameFacts.size = 40;
  block->frameFacts.pts = 0;
  Serve2(Call::kReceive2);
  EXPECT_EQ(handed.capacity, kOutputBytes);
  EXPECT_EQ(handed.record, &block->frameFacts);
  EXPECT_EQ(handed.recordSize, 40u);
  EXPECT_EQ(block->frameFacts.pts, 42) << "what the library wrote stays in the block";
  Serve2(Call::kReceive2, bridge::kFactsNull | bridge::kBufferNull);
  EXPECT_EQ(handed.record, nullptr);
  EXPECT_EQ(handed.buffer, nullptr);

  block->kind = NORV_SETS_AVCC;
  block->capacity = 4;
  Serve2(Call::kGetParameterSets2);
  EXPECT_EQ(handed.kind, NORV_SETS_AVCC);
  EXPECT_EQ(handed.capacity, 4u);
  EXPECT_EQ(block->result, NORV_BUFFER_TOO_SMALL);
  EXPECT_EQ(block->length, 9u);

  block->sessionFacts.size = sizeof block->sessionFacts;
  Serve2(Call::kGetSessionFacts2);
  EXPECT_EQ(handed.record, &block->sessionFacts);
  Serve2(Call::kClose2);
  EXPECT_EQ(handed.session, kLibrarySession);
  EXPECT_TRUE(errorLines.empty());
}

// A library without the second interface: open fails with a line that says
// so, and no other call reaches a table it does not have.
TEST_F(CallServerClosing, ALibraryWithoutTheSecondInterfaceFailsItsOpenings) {
  errorLines.clear();
  Serve(Call::kOpen2);
  EXPECT_EQ(block->result, NORV_FAILED);
  EXPECT_EQ(block->session, 0u);
  EXPECT_EQ(errorLines, std::vector<std::string>{"open failed: the Norvane.dll beside the 32-bit helper has no second "
                                                 "interface (NORVCreateEncoder2)"});
  for (Call call :
       {Call::kEncode2, Call::kReceive2, Call::kGetParameterSets2, Call::kGetSessionFacts2, Call::kClose2}) {
    Serve(call);
    EXPECT_EQ(block->result, NORV_BAD_ARGUMENT);
  }
}

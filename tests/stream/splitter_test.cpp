#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "stream/nal_units.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"
#include "tests/stream/recorded_log.h"
#include "tests/stream/splitter_test_support.h"

namespace {

// A 20-byte buffer with 00 00 01 at `at`, the byte after it `nalHeader`.
// The fill's high bit set: a slice there is a picture's first.
Bytes StartCodeAt(size_t at, uint8_t nalHeader) {
  Bytes b(20, 0xD5);
  b[at] = 0;
  b[at + 1] = 0;
  b[at + 2] = 1;
  if (at + 3 < b.size()) b[at + 3] = nalHeader;
  return b;
}

// 00 00 01, the NAL header byte, then fill up to size bytes.
Bytes Nal3(uint8_t nalHeader, size_t size, uint8_t fill) {
  Bytes b{0, 0, 1, nalHeader};
  b.resize(size, fill);
  return b;
}

// One letter per unit, so a case reads as its input sequence. Slices filled
// with a byte whose high bit is set are a picture's first (first_mb_in_slice
// 0); with it clear, a further slice of the picture.
const std::map<char, Bytes>& Buffers() {
  static const std::map<char, Bytes> buffers{
      {'S', Nal(0x67, 9, 0xA1)},
      {'P', Nal(0x68, 6, 0xA2)},
      {'s', Nal(0x67, 11, 0xB1)},
      {'p', Nal(0x68, 7, 0xB2)},
      {'T', Nal(0x27, 8, 0xC1)},
      {'U', Nal(0x28, 5, 0xC2)},
      {'I', Nal(0x65, 40, 0x91)},
      {'J', Nal(0x65, 33, 0x92)},
      {'a', Nal(0x41, 23, 0xE1)},
      {'b', Nal(0x41, 21, 0xE2)},
      {'c', Nal(0x41, 17, 0xE3)},
      {'e', Nal(0x06, 12, 0x31)},
      {'d', Nal(0x09, 6, 0xF0)},
      {'1', Bytes(30, 0x71)},
      {'2', Bytes(14, 0x72)},
      {'3', Bytes{0, 0, 1}},
      {'g', StartCodeAt(6, 0x41)},
      {'h', StartCodeAt(7, 0x41)},
      // Further slices of an IDR and of a P picture.
      {'y', Nal(0x65, 22, 0x62)},
      {'x', Nal(0x41, 19, 0x61)},
      // Three-byte start codes.
      {'Q', Nal3(0x67, 10, 0xA3)},
      {'R', Nal3(0x68, 7, 0xA4)},
      {'K', Nal3(0x65, 30, 0x93)},
      {'k', Nal3(0x41, 25, 0xE4)},
      {'v', Nal3(0x41, 15, 0x64)},
      {'D', Nal3(0x09, 5, 0xF0)},
      // End of sequence; a large slice.
      {'E', Bytes{0, 0, 0, 1, 0x0A}},
      {'B', Nal(0x41, 200, 0xE5)},
  };
  return buffers;
}

Bytes Sequence(const std::string& letters) {
  Bytes out;
  for (char c : letters) out = out + Buffers().at(c);
  return out;
}

void FeedSequence(SplitterState& state, const std::string& letters) {
  for (char c : letters) Feed(state, Buffers().at(c));
}

class Splitter : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStreamSplitter(state);
    RecordedLog().clear();
  }
  SplitterState state;
};

}  // namespace

// The role of a buffer's first unit; none without a start code in its window.
std::optional<NalRole> FirstUnitRole(const uint8_t* bytes, int32_t n) {
  int at = FindStartCode(bytes, n);
  if (at < 0) return std::nullopt;
  return RoleOfUnit(bytes, at + 3, n);
}

TEST(FirstUnitRole, ReadsTheLowFiveBitsAfterTheFirstStartCodeInTheWindow) {
  const Bytes at7 = StartCodeAt(7, 0x67);
  const std::optional<NalRole> continuation;
  struct Case {
    Bytes bytes;
    std::optional<NalRole> kind;
  } cases[] = {
      {{0, 0, 0, 1, 0x67}, NalRole::Sps},
      {{0, 0, 0, 1, 0x68}, NalRole::Pps},
      {{0, 0, 0, 1, 0x27}, NalRole::Sps},
      {{0, 0, 0, 1, 0x28}, NalRole::Pps},
      {{0, 0, 0, 1, 0x65}, NalRole::PictureStart},
      {{0, 0, 0, 1, 0x41}, NalRole::PictureStart},
      {{0, 0, 0, 1, 0x06}, NalRole::Opening},
      {{0, 0, 0, 1, 0x09}, NalRole::Delimiter},
      {{0, 0, 1, 0x67}, NalRole::Sps},
      {{0, 0, 1}, continuation},
      {StartCodeAt(6, 0x67), NalRole::Sps},
      {at7, continuation},
      // Ten bytes exactly: the type byte at offset 10 would lie outside.
      {Bytes(at7.begin(), at7.begin() + 10), continuation},
      {Bytes(9, 0x00), continuation},
      // first_mb_in_slice: its ue(v) code begins with 1 exactly when it is 0.
      {{0, 0, 0, 1, 0x65, 0x88}, NalRole::PictureStart},
      {{0, 0, 0, 1, 0x41, 0x9A}, NalRole::PictureStart},
      {{0, 0, 0, 1, 0x41, 0x7F}, NalRole::PictureContinuation},
      {{0, 0, 1, 0x65, 0x20}, NalRole::PictureContinuation},
      // The first-mb byte may lie past the ten-byte window.
      {StartCodeAt(6, 0x41), NalRole::PictureStart},
      {{0, 0, 0, 1, 0x0A}, NalRole::PictureContinuation},
      {{0, 0, 0, 1, 0x0C, 0xFF}, NalRole::PictureContinuation},
      {{0, 0, 0, 1, 0x0E}, NalRole::Opening},
      {{0, 0, 0, 1, 0x00}, NalRole::PictureStart},
  };
  for (const Case& c : cases) {
    // A heap copy of exactly n bytes, so a read past the buffer is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(FirstUnitRole(exact.get(), static_cast<int32_t>(c.bytes.size())), c.kind)
        << ::testing::PrintToString(c.bytes);
  }
  const Bytes fourByteStartCode{0, 0, 0, 1, 0x67};
  EXPECT_EQ(FindStartCode(fourByteStartCode.data(), 5), 1);
}

TEST(NextStartCode, FindsEveryStartCodeWithItsTypeByteInsideTheBuffer) {
  const Bytes units = Nal(0x67, 9, 0xA1) + Nal3(0x68, 6, 0xA2) + Bytes{0, 0, 1};
  const int32_t n = static_cast<int32_t>(units.size());
  EXPECT_EQ(NextStartCode(units.data(), 0, n), 1);
  EXPECT_EQ(NextStartCode(units.data(), 2, n), 9);
  // 00 00 01 as the last three bytes has no type byte: no start code.
  EXPECT_EQ(NextStartCode(units.data(), 10, n), n);
  const Bytes ones{1, 1, 0, 1, 0, 0, 0, 1, 0x41};
  EXPECT_EQ(NextStartCode(ones.data(), 0, 9), 5);
  EXPECT_EQ(NextStartCode(ones.data(), 6, 9), 9);
  EXPECT_EQ(NextStartCode(ones.data(), 0, 3), 3);
}

// The sequence of a stream whose encoder repeats its parameter sets with a
// different content before the second IDR.
TEST_F(Splitter, QueuesFramesWithTheSessionsFirstParameterSetsInFront) {
  FeedSequence(state, "SPIabspJc");
  const Bytes ps = Sequence("SP");
  auto own = [](char c) { return Buffers().at(c); };
  int64_t idr1 = own('I').size(), p1 = own('a').size(), p2 = own('b').size(), idr2 = own('J').size();
  std::vector<QueuedFrame> expected{
      {ps + own('I'), 1, ps, idr1}, {own('a'), 0, {}, p1}, {own('b'), 0, {}, p2}, {ps + own('J'), 1, ps, idr2}};
  EXPECT_EQ(Queued(state), expected);
  EXPECT_EQ(Of(state.pendingFrame), own('c'));
  EXPECT_EQ(state.lastSampleLength, static_cast<int64_t>(own('c').size()));
  EXPECT_EQ(Of(state.sps), own('S'));
  EXPECT_EQ(Of(state.pps), own('P'));
  EXPECT_EQ(Of(state.parameterSets), ps);
  EXPECT_EQ(Of(state.globalSps), own('S'));
  EXPECT_EQ(Of(state.globalPps), own('P'));
}

TEST_F(Splitter, CutsFramesAtEveryFrameStartingBuffer) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::pair<std::string, int32_t>> frames;  // own buffers, hasHeader
    std::string pending;
    std::string sps, pps;
  } cases[] = {
      {"a PPS alone puts the header on the next frame", "SPIaPbc", {{"I", 1}, {"a", 0}, {"b", 1}}, "c", "S", "P"},
      {"an SEI begins a frame, a delimiter ends it", "SPedIa", {{"e", 1}, {"dI", 0}}, "a", "S", "P"},
      {"continuations join the frame before them", "SPI12a", {{"I12", 1}}, "a", "S", "P"},
      {"continuations before the first frame make a frame", "12SPIa", {{"12", 1}, {"I", 1}}, "a", "S", "P"},
      {"a header saved before any SPS or PPS is empty", "12Ia", {{"12", 1}, {"I", 0}}, "a", "", ""},
      {"a start code at 7 of 20 bytes is not seen, at 6 it is", "SPIhga", {{"Ih", 1}, {"g", 0}}, "a", "S", "P"},
      {"00 00 01 alone is continuation data", "SPI3a", {{"I3", 1}}, "a", "S", "P"},
      {"0x27 and 0x28 are an SPS and a PPS", "TUIa", {{"I", 1}}, "a", "T", "U"},
      {"a slice continues a picture when its first_mb_in_slice is not 0",
       "SPIyaxxb",
       {{"Iy", 1}, {"axx", 0}},
       "b",
       "S",
       "P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitterState s;
    ResetStreamSplitter(s);
    FeedSequence(s, c.input);
    const Bytes ps = Sequence(c.sps) + Sequence(c.pps);
    std::vector<QueuedFrame> expected;
    for (const auto& [buffers, hasHeader] : c.frames) {
      Bytes header = hasHeader ? ps : Bytes{};
      const std::string rest = buffers[0] == 'd' ? buffers.substr(1) : buffers;
      const Bytes delimiter = buffers[0] == 'd' ? Buffers().at('d') : Bytes{};
      expected.push_back({delimiter + header + Sequence(rest), hasHeader, header,
                          static_cast<int64_t>(Buffers().at(buffers[0]).size())});
    }
    // The first frame of "12..." began with no frame-starting buffer.
    if (c.input[0] == '1') expected[0].sampleLength = 0;
    EXPECT_EQ(Queued(s), expected);
    EXPECT_EQ(Of(s.pendingFrame), Sequence(c.pending));
    EXPECT_EQ(Of(s.sps), Sequence(c.sps));
    EXPECT_EQ(Of(s.pps), Sequence(c.pps));
  }
}

// Buffers separated by '|', each the units of its letters one after another.
void FeedBuffers(SplitterState& state, const std::string& buffers) {
  size_t from = 0;
  for (size_t bar; from <= buffers.size(); from = bar + 1) {
    bar = buffers.find('|', from);
    if (bar == std::string::npos) bar = buffers.size();
    Feed(state, Sequence(buffers.substr(from, bar - from)));
  }
}

// Whole access units whatever the packaging: parameter sets taken out of any
// buffer, a frame per picture, the header where its access unit or the gap
// before it brought a PPS, after a leading delimiter.
TEST_F(Splitter, AssemblesWholeAccessUnitsWhateverThePackaging) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::pair<std::string, int32_t>> frames;  // own units, hasHeader
    std::string pending;
    std::string sps, pps;
    bool thenTheStreamEnds = false;  // the pending frame saved as at the end of the stream
  } cases[] = {
      {"an IDR access unit in one buffer loses no picture",
       "SPI|a|SPJ|b",
       {{"I", 1}, {"a", 0}, {"J", 1}},
       "b",
       "S",
       "P"},
      {"access units with delimiter and SEI", "dSPeI|da|dsPeJ|db", {{"deI", 1}, {"da", 0}, {"deJ", 1}}, "db", "S", "P"},
      {"parameter sets together, delimiters",
       "d|SP|e|I|d|a|d|SP|J|d",
       {{"deI", 1}, {"da", 0}, {"dJ", 1}},
       "d",
       "S",
       "P"},
      {"one slice per sample", "S|P|I|y|y|a|x|x|b", {{"Iyy", 1}, {"axx", 0}}, "b", "S", "P"},
      {"the slices of a picture in one buffer", "SPIyy|axx|SPJy|b", {{"Iyy", 1}, {"axx", 0}, {"Jy", 1}}, "b", "S", "P"},
      {"three-byte start codes", "QRK|k|v|QRK|k", {{"K", 1}, {"kv", 0}, {"K", 1}}, "k", "Q", "R"},
      {"three-byte start codes with delimiters", "DQRKy|Dkv|DQRK", {{"DKy", 1}, {"Dkv", 0}}, "DK", "Q", "R"},
      {"a PPS in the gap puts the header after the next delimiter",
       "d|I|S|P|d|J|d|a",
       {{"dI", 1}, {"dJ", 1}},
       "da",
       "S",
       "P"},
      {"two access units in one buffer", "SPdI|dadb|dc", {{"dI", 1}, {"da", 0}, {"db", 0}}, "dc", "S", "P"},
      {"an SEI of its own before a P picture", "S|P|e|I|a|e|b", {{"eI", 1}, {"a", 0}}, "eb", "S", "P"},
      {"an end of sequence ends the picture before it", "SPI|E|J|a", {{"IE", 1}, {"J", 0}}, "a", "S", "P"},
      {"a repeated SPS in an access unit is dropped", "SPI|spJ|a", {{"I", 1}, {"J", 1}}, "a", "S", "P"},
      // The parameter sets came after the unit that began the only frame.
      {"one access unit after a delimiter, then the end", "dSPI", {{"dI", 1}}, "", "S", "P", true},
      {"one access unit after a delimiter, a unit per buffer, then the end",
       "d|S|P|I",
       {{"dI", 1}},
       "",
       "S",
       "P",
       true},
      {"one access unit after an SEI, then the end", "eSPI", {{"eI", 1}}, "", "S", "P", true},
      {"one access unit after an SEI, a unit per buffer, then the end", "e|S|P|I", {{"eI", 1}}, "", "S", "P", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitterState s;
    ResetStreamSplitter(s);
    FeedBuffers(s, c.input);
    if (c.thenTheStreamEnds) EXPECT_TRUE(SavePendingFrame(s));
    const Bytes ps = Sequence(c.sps) + Sequence(c.pps);
    std::vector<QueuedFrame> expected;
    for (const auto& [units, hasHeader] : c.frames) {
      const bool delimited = units[0] == 'd' || units[0] == 'D';
      const Bytes lead = delimited ? Buffers().at(units[0]) : Bytes{};
      const Bytes sets = hasHeader ? ps : Bytes{};
      expected.push_back({lead + sets + Sequence(units.substr(delimited ? 1 : 0)), hasHeader, sets, 0});
    }
    std::vector<QueuedFrame> queued = Queued(s);
    for (QueuedFrame& f : queued) f.sampleLength = 0;  // checked where the buffers are single units
    EXPECT_EQ(queued, expected);
    EXPECT_EQ(Of(s.pendingFrame), Sequence(c.pending));
    EXPECT_EQ(Of(s.sps), Sequence(c.sps));
    EXPECT_EQ(Of(s.pps), Sequence(c.pps));
    EXPECT_EQ(Of(s.globalSps), Sequence(c.sps));
    EXPECT_EQ(Of(s.globalPps), Sequence(c.pps));
  }
}

TEST_F(Splitter, AFramesSampleLengthIsThatOfTheBufferItsFirstUnitCameIn) {
  FeedBuffers(state, "dSPeI|y|da");
  const std::vector<QueuedFrame> queued = Queued(state);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].sampleLength, static_cast<int64_t>(Sequence("dSPeI").size()));
  EXPECT_EQ(state.lastSampleLength, static_cast<int64_t>(Sequence("da").size()));
}

TEST_F(Splitter, LogsEachUnitOfABufferAndNoSaveForAFurtherSlice) {
  FeedBuffers(state, "dSPeI|y|d");
  std::vector<RecordedLine> expected{
      {1, "Got following data", 18},
      {1, "Got SPS", 7},
      {1, "Got PPS", 7},
      {1, "Got following data", 18},
      {1, "Got following data", 18},
      {1, "Got following data", 18},
      {1, "Got a new frame, so save the previous one", 41},
  };
  EXPECT_EQ(RecordedLog(), expected);
}

TEST_F(Splitter, LogsEachStepWithTheTextsLength) {
  LogBufferEntry(1234);
  FeedSequence(state, "SPI1a");
  std::vector<RecordedLine> expected{
      {1, "Entry of BufferCB. The length of buffer: 1234", 45},
      {1, "Got SPS", 7},
      {1, "Got PPS", 7},
      {1, "Got following data", 18},
      {1, "Have not found 001", 18},
      {1, "Got following data", 18},
      {1, "Got a new frame, so save the previous one", 41},
  };
  EXPECT_EQ(RecordedLog(), expected);
}

TEST_F(Splitter, BuffersWithoutBytesTakeNothing) {
  FeedSequence(state, "SPI");
  RecordedLog().clear();
  const Bytes a = Buffers().at('a');
  SplitBuffer(state, nullptr, 23);
  SplitBuffer(state, a.data(), 0);
  SplitBuffer(state, a.data(), -1);
  SplitBuffer(state, nullptr, INT32_MIN);
  EXPECT_TRUE(RecordedLog().empty());
  EXPECT_TRUE(state.frames.empty());
  EXPECT_EQ(Of(state.pendingFrame), Buffers().at('I'));
  LogBufferEntry(-1);
  EXPECT_EQ(RecordedLog().back(), (RecordedLine{1, "Entry of BufferCB. The length of buffer: -1", 43}));
}

// Each session hands out its own first parameter sets.
TEST_F(Splitter, ASessionsGlobalParameterSetsAreItsOwn) {
  FeedSequence(state, "SPIa");
  ResetStreamSplitter(state);
  FeedSequence(state, "spJb");
  EXPECT_EQ(Of(state.sps), Buffers().at('s'));
  EXPECT_EQ(Of(state.pps), Buffers().at('p'));
  EXPECT_EQ(Of(state.parameterSets), Sequence("sp"));
  EXPECT_EQ(Of(state.globalSps), Buffers().at('s'));
  EXPECT_EQ(Of(state.globalPps), Buffers().at('p'));
  ASSERT_EQ(state.frames.size(), 1u);
  EXPECT_EQ(Queued(state)[0].header, Sequence("sp"));
}

TEST_F(Splitter, ResetsKeepStorageAndTheRightParts) {
  FeedSequence(state, "SPIab");
  ASSERT_EQ(state.frames.size(), 2u);
  const size_t pendingCapacity = state.pendingFrame.capacity();

  RestartStreamKeepingParameterSets(state);
  EXPECT_TRUE(state.frames.empty());
  EXPECT_TRUE(state.pendingFrame.empty());
  EXPECT_EQ(state.pendingFrame.capacity(), pendingCapacity);
  EXPECT_EQ(state.prependHeader, 1);
  EXPECT_EQ(state.ppsSeen, 0);
  EXPECT_EQ(Of(state.parameterSets), Sequence("SP"));

  FeedSequence(state, "Ja");
  DiscardQueuedFrames(state);
  EXPECT_TRUE(state.frames.empty());
  EXPECT_EQ(Of(state.pendingFrame), Buffers().at('a'));

  const size_t spsCapacity = state.sps.capacity(), setsCapacity = state.parameterSets.capacity();
  state.ppsSeen = 1;
  ResetStreamSplitter(state);
  EXPECT_TRUE(state.sps.empty() && state.pps.empty() && state.parameterSets.empty() && state.pendingFrame.empty());
  EXPECT_EQ(state.sps.capacity(), spsCapacity);
  EXPECT_EQ(state.parameterSets.capacity(), setsCapacity);
  EXPECT_EQ(state.pendingFrame.capacity(), pendingCapacity);
  EXPECT_EQ(state.prependHeader, 1);
  EXPECT_EQ(state.ppsSeen, 0);
  EXPECT_EQ(state.lastSampleLength, static_cast<int64_t>(Buffers().at('a').size()));
  EXPECT_TRUE(state.globalSps.empty() && state.globalPps.empty());
}

// The pending frame's storage is reused: a saved frame costs its record and
// its data, nothing more.
TEST_F(Splitter, SavingAFrameAllocatesTheRecordAndItsDataOnly) {
  FeedSequence(state, "SPIa");
  FailingAllocations count([](size_t) { return false; });
  Feed(state, Buffers().at('b'));
  EXPECT_EQ(count.attempts(), 2);
  ASSERT_EQ(state.frames.size(), 2u);
}

// A frame handed out gives its data block back: the next frame that fits
// in it costs its record alone; a larger one gets a block of its own.
TEST_F(Splitter, AFrameTakenOutLendsItsBlockToTheNextFrameThatFits) {
  FeedSequence(state, "SPaI");
  ASSERT_EQ(state.frames.size(), 1u);
  state.frames.Retire(state.frames.PopFront());  // SP and a: smaller than I, larger than b
  {
    FailingAllocations count([](size_t) { return false; });
    Feed(state, Buffers().at('b'));
    EXPECT_EQ(count.attempts(), 2) << "I does not fit the block";
  }
  {
    FailingAllocations count([](size_t) { return false; });
    Feed(state, Buffers().at('c'));
    EXPECT_EQ(count.attempts(), 1) << "b fits it: the record only";
  }
  EXPECT_EQ(Queued(state), (std::vector<QueuedFrame>{{Buffers().at('I'), 0, {}, 40}, {Buffers().at('b'), 0, {}, 21}}));
}

// Also the save at the end of the stream says what it does.
TEST_F(Splitter, SavePendingFrameWithNothingPendingQueuesNothing) {
  EXPECT_TRUE(SavePendingFrame(state));
  EXPECT_TRUE(state.frames.empty());
  EXPECT_TRUE(RecordedLog().empty());
  FeedSequence(state, "SPI");
  RecordedLog().clear();
  EXPECT_TRUE(SavePendingFrame(state));
  EXPECT_EQ(RecordedLog(), (std::vector<RecordedLine>{{1, "Got a new frame, so save the previous one", 41}}));
  EXPECT_EQ(Queued(state), (std::vector<QueuedFrame>{{Sequence("SPI"), 1, Sequence("SP"), 40}}));
  EXPECT_TRUE(state.pendingFrame.empty());
}

// A failed save drops the buffer that began the next frame and leaves the
// pending frame to be offered again.
TEST_F(Splitter, FailedFrameSavingLogsAndKeepsThePendingFrame) {
  const size_t headerSize = Sequence("SP").size();
  struct Case {
    size_t failingSize;
    int passing;  // allocations of that size that succeed before the one that fails
    RecordedLine line;
  } cases[] = {
      {sizeof(EncodedFrame), 0, {2, "can't allocate a new x264 data", 31}},
      {headerSize + Buffers().at('I').size(), 0, {2, "can't allocate a buff for the new x264 data", 44}},
      // The first save that carries the header joins SPS and PPS, then copies them.
      {headerSize, 0, {2, stream_text::kParameterSetsNotJoined, sizeof stream_text::kParameterSetsNotJoined - 1}},
      {headerSize, 1, {2, stream_text::kHeaderNotCopied, sizeof stream_text::kHeaderNotCopied - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.text);
    SplitterState s;
    ResetStreamSplitter(s);
    FeedSequence(s, "SPI");
    RecordedLog().clear();
    {
      int seen = 0;
      FailingAllocations failing([&](size_t size) { return size == c.failingSize && seen++ == c.passing; });
      Feed(s, Buffers().at('a'));
      EXPECT_EQ(failing.failures(), 1);
    }
    EXPECT_EQ(RecordedLog().back(), c.line);
    EXPECT_TRUE(s.frames.empty());
    EXPECT_EQ(Of(s.pendingFrame), Buffers().at('I'));
    EXPECT_EQ(s.prependHeader, 1);
    EXPECT_EQ(s.ppsSeen, 0);
    EXPECT_EQ(s.lastSampleLength, 40);

    Feed(s, Buffers().at('b'));
    EXPECT_EQ(Queued(s), (std::vector<QueuedFrame>{{Sequence("SPI"), 1, Sequence("SP"), 40}}));
    EXPECT_EQ(Of(s.pendingFrame), Buffers().at('b'));
  }
}

TEST_F(Splitter, ABufferThatCannotBeAppendedIsDroppedWhole) {
  FeedSequence(state, "SPI");
  RecordedLog().clear();
  {
    FailingAllocations failing([](size_t) { return true; });
    Feed(state, Buffers().at('1'));
  }
  EXPECT_EQ(RecordedLog().back(),
            (RecordedLine{2, stream_text::kBufferNotAppended, sizeof stream_text::kBufferNotAppended - 1}));
  EXPECT_EQ(Of(state.pendingFrame), Buffers().at('I'));
  FeedSequence(state, "2a");
  EXPECT_EQ(Queued(state), (std::vector<QueuedFrame>{{Sequence("SPI2"), 1, Sequence("SP"), 40}}));
}

// The previous frame was saved: the dropped buffer's frame has begun, and
// what follows it is measured and flagged from there.
TEST_F(Splitter, AFrameStartThatCannotBeAppendedStillStartsItsFrame) {
  FeedSequence(state, "SPIaP");
  {
    const size_t big = Buffers().at('B').size();
    FailingAllocations failing([&](size_t size) { return size >= big; });
    Feed(state, Buffers().at('B'));
    EXPECT_EQ(failing.failures(), 1);
  }
  EXPECT_TRUE(state.pendingFrame.empty());
  EXPECT_EQ(state.lastSampleLength, 200);
  EXPECT_EQ(state.ppsSeen, 0);
  FeedSequence(state, "1cb");
  const Bytes ps = Sequence("SP");
  EXPECT_EQ(Queued(state), (std::vector<QueuedFrame>{{ps + Buffers().at('I'), 1, ps, 40},
                                                     {Buffers().at('a'), 0, {}, 23},
                                                     {ps + Buffers().at('1'), 1, ps, 200},
                                                     {Buffers().at('c'), 0, {}, 17}}));
}

TEST_F(Splitter, AParameterSetThatCannotBeKeptIsTakenFromTheNextOne) {
  {
    FailingAllocations failing([](size_t) { return true; });
    FeedSequence(state, "SP");
    EXPECT_EQ(failing.failures(), 2);
  }
  std::vector<RecordedLine> expected{{1, "Got SPS", 7},
                                     {2, stream_text::kSpsNotKept, sizeof stream_text::kSpsNotKept - 1},
                                     {1, "Got PPS", 7},
                                     {2, stream_text::kPpsNotKept, sizeof stream_text::kPpsNotKept - 1}};
  EXPECT_EQ(RecordedLog(), expected);
  EXPECT_TRUE(state.sps.empty() && state.pps.empty() && state.globalSps.empty() && state.globalPps.empty());
  EXPECT_EQ(state.ppsSeen, 1);

  FeedSequence(state, "spIa");
  EXPECT_EQ(Of(state.globalSps), Buffers().at('s'));
  EXPECT_EQ(Of(state.globalPps), Buffers().at('p'));
  EXPECT_EQ(Queued(state)[0].header, Sequence("sp"));
}

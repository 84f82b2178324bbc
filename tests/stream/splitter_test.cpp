#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "stream/stream_log_texts.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"
#include "tests/h264_syntax/unit_builder.h"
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

// The sequence of a stream whose encoder repeats its parameter sets with a
// different content before the second IDR: that IDR carries its own, the
// change is logged once, and out of band the first ones stay.
TEST_F(Splitter, QueuesFramesWithTheirOwnParameterSetsInFront) {
  FeedSequence(state, "SPIabspJcdsp");
  const Bytes ps = Sequence("SP"), changed = Sequence("sp");
  auto own = [](char c) { return Buffers().at(c); };
  int64_t idr1 = own('I').size(), p1 = own('a').size(), p2 = own('b').size(), idr2 = own('J').size();
  std::vector<QueuedFrame> expected{{ps + own('I'), 1, ps, idr1},
                                    {own('a'), 0, {}, p1},
                                    {own('b'), 0, {}, p2},
                                    {changed + own('J'), 1, changed, idr2},
                                    {own('c'), 0, {}, static_cast<int64_t>(own('c').size())}};
  EXPECT_EQ(Queued(state), expected);
  EXPECT_EQ(Of(state.pendingFrame), own('d'));
  EXPECT_EQ(Of(state.pendingSets), changed);
  EXPECT_EQ(state.lastSampleLength, static_cast<int64_t>(own('d').size()));
  EXPECT_EQ(Of(state.sps), own('S'));
  EXPECT_EQ(Of(state.pps), own('P'));
  EXPECT_EQ(Of(state.globalSps), own('S'));
  EXPECT_EQ(Of(state.globalPps), own('P'));
  const RecordedLine changeLine{2, stream_text::kParameterSetsChanged.text, sizeof stream_text::kParameterSetsChanged - 1};
  EXPECT_EQ(std::count(RecordedLog().begin(), RecordedLog().end(), changeLine), 1);
}

// A frame as the cases spell it: its own units, its header flag, and the
// units of its header (which goes after a leading delimiter).
struct Spelled {
  std::string units;
  int32_t hasHeader;
  std::string header;
};

QueuedFrame Expected(const Spelled& f, int64_t sampleLength) {
  const bool delimited = f.units[0] == 'd' || f.units[0] == 'D';
  const Bytes lead = delimited ? Buffers().at(f.units[0]) : Bytes{};
  const Bytes header = Sequence(f.header);
  return {lead + header + Sequence(f.units.substr(delimited ? 1 : 0)), f.hasHeader, header, sampleLength};
}

// One unit per buffer. The session's first frame always has the header
// flag; a later one has it when it carries sets: its own, or for an IDR
// frame those it refers to.
TEST_F(Splitter, CutsFramesAtEveryFrameStartingBuffer) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<Spelled> frames;
    std::string pending;
    std::string sps, pps;
  } cases[] = {
      {"a PPS alone is the header of the frame after it",
       "SPIaPbc",
       {{"I", 1, "SP"}, {"a", 0, ""}, {"b", 1, "P"}},
       "c",
       "S",
       "P"},
      {"an SEI begins a frame, a delimiter ends it; the IDR gets the sets it refers to",
       "SPedIa",
       {{"e", 1, "SP"}, {"dI", 1, "SP"}},
       "a",
       "S",
       "P"},
      {"continuations join the frame before them", "SPI12a", {{"I12", 1, "SP"}}, "a", "S", "P"},
      {"continuations before the first frame make a frame", "12SPIa", {{"12", 1, ""}, {"I", 1, "SP"}}, "a", "S", "P"},
      {"a header saved before any SPS or PPS is empty", "12Ia", {{"12", 1, ""}, {"I", 0, ""}}, "a", "", ""},
      {"a start code at 7 of 20 bytes is not seen, at 6 it is",
       "SPIhga",
       {{"Ih", 1, "SP"}, {"g", 0, ""}},
       "a",
       "S",
       "P"},
      {"00 00 01 alone is continuation data", "SPI3a", {{"I3", 1, "SP"}}, "a", "S", "P"},
      {"0x27 and 0x28 are an SPS and a PPS", "TUIa", {{"I", 1, "TU"}}, "a", "T", "U"},
      {"a slice continues a picture when its first_mb_in_slice is not 0",
       "SPIyaxxb",
       {{"Iy", 1, "SP"}, {"axx", 0, ""}},
       "b",
       "S",
       "P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitterState s;
    ResetStreamSplitter(s);
    FeedSequence(s, c.input);
    std::vector<QueuedFrame> expected;
    // The first frame of "12..." began with no unit of its own.
    for (const Spelled& f : c.frames) {
      int64_t sampleLength = f.units[0] == '1' ? 0 : static_cast<int64_t>(Buffers().at(f.units[0]).size());
      expected.push_back(Expected(f, sampleLength));
    }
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
// buffer, a frame per picture, each with the sets of its own access unit as
// its header, after a leading delimiter.
TEST_F(Splitter, AssemblesWholeAccessUnitsWhateverThePackaging) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<Spelled> frames;
    std::string pending;
    std::string sps, pps;
    bool thenTheStreamEnds = false;  // the pending frame saved as at the end of the stream
  } cases[] = {
      {"an IDR access unit in one buffer loses no picture",
       "SPI|a|SPJ|b",
       {{"I", 1, "SP"}, {"a", 0, ""}, {"J", 1, "SP"}},
       "b",
       "S",
       "P"},
      {"access units with delimiter and SEI; a changed SPS is the header of its own",
       "dSPeI|da|dsPeJ|db",
       {{"deI", 1, "SP"}, {"da", 0, ""}, {"deJ", 1, "sP"}},
       "db",
       "S",
       "P"},
      {"parameter sets together, delimiters",
       "d|SP|e|I|d|a|d|SP|J|d",
       {{"deI", 1, "SP"}, {"da", 0, ""}, {"dJ", 1, "SP"}},
       "d",
       "S",
       "P"},
      {"one slice per sample", "S|P|I|y|y|a|x|x|b", {{"Iyy", 1, "SP"}, {"axx", 0, ""}}, "b", "S", "P"},
      {"the slices of a picture in one buffer",
       "SPIyy|axx|SPJy|b",
       {{"Iyy", 1, "SP"}, {"axx", 0, ""}, {"Jy", 1, "SP"}},
       "b",
       "S",
       "P"},
      {"three-byte start codes",
       "QRK|k|v|QRK|k",
       {{"K", 1, "QR"}, {"kv", 0, ""}, {"K", 1, "QR"}},
       "k",
       "Q",
       "R"},
      {"three-byte start codes with delimiters",
       "DQRKy|Dkv|DQRK",
       {{"DKy", 1, "QR"}, {"Dkv", 0, ""}},
       "DK",
       "Q",
       "R"},
      // The sets after the first IDR open the next access unit: that IDR,
      // the session's first frame, had none before it.
      // A delimiter begins its access unit: the sets between the last slice
      // and it stay with the picture before, and the next IDR gets them.
      {"sets in the gap before a delimiter stay with the picture before",
       "d|I|S|P|d|J|d|a",
       {{"dI", 1, "SP"}, {"dJ", 1, "SP"}},
       "da",
       "S",
       "P"},
      {"an SEI after the last slice stays with its picture, the header follows the next delimiter",
       "dSPI|e|dJ|y|e|da|e",
       {{"dIe", 1, "SP"}, {"dJye", 1, "SP"}},
       "dae",
       "S",
       "P"},
      {"an SEI after the last slice in the same buffer as the delimiter after it",
       "dSPIedJ|da",
       {{"dIe", 1, "SP"}, {"dJ", 1, "SP"}},
       "da",
       "S",
       "P"},
      {"two access units in one buffer",
       "SPdI|dadb|dc",
       {{"dI", 1, "SP"}, {"da", 0, ""}, {"db", 0, ""}},
       "dc",
       "S",
       "P"},
      {"an SEI of its own before a P picture", "S|P|e|I|a|e|b", {{"eI", 1, "SP"}, {"a", 0, ""}}, "eb", "S", "P"},
      {"an end of sequence ends the picture before it; the next IDR gets the sets",
       "SPI|E|J|a",
       {{"IE", 1, "SP"}, {"J", 1, "SP"}},
       "a",
       "S",
       "P"},
      {"a repeated SPS in an access unit is its header", "SPI|spJ|a", {{"I", 1, "SP"}, {"J", 1, "sp"}}, "a", "S", "P"},
      // The parameter sets came after the unit that began the only frame.
      {"one access unit after a delimiter, then the end", "dSPI", {{"dI", 1, "SP"}}, "", "S", "P", true},
      {"one access unit after a delimiter, a unit per buffer, then the end",
       "d|S|P|I",
       {{"dI", 1, "SP"}},
       "",
       "S",
       "P",
       true},
      {"one access unit after an SEI, then the end", "eSPI", {{"eI", 1, "SP"}}, "", "S", "P", true},
      {"one access unit after an SEI, a unit per buffer, then the end",
       "e|S|P|I",
       {{"eI", 1, "SP"}},
       "",
       "S",
       "P",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitterState s;
    ResetStreamSplitter(s);
    FeedBuffers(s, c.input);
    if (c.thenTheStreamEnds) EXPECT_TRUE(SavePendingFrame(s));
    std::vector<QueuedFrame> expected;
    for (const Spelled& f : c.frames) expected.push_back(Expected(f, 0));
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
  EXPECT_EQ(Of(state.globalSps), Buffers().at('s'));
  EXPECT_EQ(Of(state.globalPps), Buffers().at('p'));
  ASSERT_EQ(state.frames.size(), 1u);
  EXPECT_EQ(Queued(state)[0].header, Sequence("sp"));
}

// The restart after the warm-up keeps what the stream's sets were; the reset
// of a new session forgets them.
TEST_F(Splitter, ResetsKeepStorageAndTheRightParts) {
  FeedSequence(state, "SPIabe");
  ASSERT_EQ(state.frames.size(), 2u);
  ASSERT_TRUE(state.cutter.holding());
  const size_t pendingCapacity = state.pendingFrame.capacity();

  RestartStreamKeepingParameterSets(state);
  EXPECT_TRUE(state.frames.empty());
  EXPECT_TRUE(state.pendingFrame.empty() && state.pendingSets.empty());
  EXPECT_TRUE(state.holding == 0 && !state.cutter.holding());
  EXPECT_EQ(state.pendingFrame.capacity(), pendingCapacity);
  EXPECT_EQ(state.prependHeader, 1);
  EXPECT_NE(state.sets.Sps(0), nullptr);

  FeedSequence(state, "Ja");
  EXPECT_EQ(Queued(state), (std::vector<QueuedFrame>{{Sequence("SPJ"), 1, Sequence("SP"), 33}}));
  DiscardQueuedFrames(state);
  EXPECT_TRUE(state.frames.empty());
  EXPECT_EQ(Of(state.pendingFrame), Buffers().at('a'));

  const size_t spsCapacity = state.sps.capacity();
  ResetStreamSplitter(state);
  EXPECT_TRUE(state.sps.empty() && state.pps.empty() && state.pendingFrame.empty());
  EXPECT_EQ(state.sets.Sps(0), nullptr);
  EXPECT_EQ(state.sets.ids().latestPps(), -1);
  EXPECT_EQ(state.sps.capacity(), spsCapacity);
  EXPECT_EQ(state.pendingFrame.capacity(), pendingCapacity);
  EXPECT_EQ(state.prependHeader, 1);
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
  FeedSequence(state, "SPaB");
  ASSERT_EQ(state.frames.size(), 1u);
  state.frames.Retire(state.frames.PopFront());  // SP and a: smaller than B, larger than b
  {
    FailingAllocations count([](size_t) { return false; });
    Feed(state, Buffers().at('b'));
    EXPECT_EQ(count.attempts(), 2) << "B does not fit the block";
  }
  {
    FailingAllocations count([](size_t) { return false; });
    Feed(state, Buffers().at('c'));
    EXPECT_EQ(count.attempts(), 1) << "b fits it: the record only";
  }
  EXPECT_EQ(Queued(state), (std::vector<QueuedFrame>{{Buffers().at('B'), 0, {}, 200}, {Buffers().at('b'), 0, {}, 21}}));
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
    std::string before;  // then the pending frame is I
    std::string header;  // I's, once saved: its own sets, or those an IDR lacks
    size_t failingSize;
    RecordedLine line;
  } cases[] = {
      {"SP", "SP", sizeof(EncodedFrame), {2, "can't allocate a new x264 data", 31}},
      {"SP", "SP", headerSize + Buffers().at('I').size(), {2, "can't allocate a buff for the new x264 data", 44}},
      {"SP", "SP", headerSize, {2, stream_text::kHeaderNotCopied.text, sizeof stream_text::kHeaderNotCopied - 1}},
      // An IDR without sets of its own: the header joins those it lacks.
      {"SPJa", "SP", headerSize, {2, stream_text::kParameterSetsNotJoined.text, sizeof stream_text::kParameterSetsNotJoined - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.text);
    SplitterState s;
    ResetStreamSplitter(s);
    FeedSequence(s, c.before + "I");
    const size_t queued = s.frames.size();
    const int32_t firstFrame = s.prependHeader;
    RecordedLog().clear();
    {
      bool failed = false;
      FailingAllocations failing([&](size_t size) { return size == c.failingSize && !failed && (failed = true); });
      Feed(s, Buffers().at('a'));
      EXPECT_EQ(failing.failures(), 1);
    }
    EXPECT_EQ(RecordedLog().back(), c.line);
    EXPECT_EQ(s.frames.size(), queued);
    EXPECT_EQ(Of(s.pendingFrame), Buffers().at('I'));
    EXPECT_EQ(s.prependHeader, firstFrame);
    EXPECT_EQ(s.lastSampleLength, 40);

    Feed(s, Buffers().at('b'));
    ASSERT_EQ(s.frames.size(), queued + 1);
    EXPECT_EQ(Queued(s).back(), (QueuedFrame{Sequence(c.header + "I"), 1, Sequence(c.header), 40}));
    EXPECT_EQ(Of(s.pendingFrame), Buffers().at('b'));
  }
}

// Bytes of a frame that cannot be appended lose that frame whole: it is
// counted lost at once, so that the host's next call answers the loss, and
// no frame without its picture is ever queued. Held units lose the frame
// they turn out to belong to.
TEST_F(Splitter, AFrameWhoseBytesCannotBeStoredIsLostWholeAndCounted) {
  struct Case {
    const char* name;
    std::string before, failing, after;  // buffers; every allocation fails while `failing` is fed
    bool countedAtOnce;                  // held units are counted once their frame is known
    std::vector<Spelled> frames;
    std::string pending;
  } cases[] = {
      {"a picture's continuation", "SPI", "1", "2|a|b", true, {{"a", 1, ""}}, "b"},
      {"a picture after its delimiter", "d|SP", "I", "d|a|d", true, {{"da", 1, ""}}, "d"},
      {"a picture without a delimiter", "S|P", "I", "a|b", true, {{"a", 1, ""}}, "b"},
      {"a held SEI that begins the next picture", "SPI", "e", "J|a", false, {{"I", 1, "SP"}}, "a"},
      {"a held SEI that stays with its picture", "dSPI", "e", "d|a|d", false, {{"da", 1, ""}}, "d"},
  };
  const RecordedLine dropped{2, stream_text::kBufferNotAppended.text, sizeof stream_text::kBufferNotAppended - 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitterState s;
    ResetStreamSplitter(s);
    FeedBuffers(s, c.before);
    RecordedLog().clear();
    {
      FailingAllocations failing([](size_t) { return true; });
      FeedBuffers(s, c.failing);
      EXPECT_EQ(failing.failures(), 1);
    }
    EXPECT_EQ(std::count(RecordedLog().begin(), RecordedLog().end(), dropped), 1);
    EXPECT_EQ(s.frames.unstoredTotal(), c.countedAtOnce ? 1u : 0u);
    EXPECT_EQ(PendingFrameHoldsPicture(s), !c.countedAtOnce);
    FeedBuffers(s, c.after);
    std::vector<QueuedFrame> expected;
    for (const Spelled& f : c.frames) expected.push_back(Expected(f, 0));
    std::vector<QueuedFrame> queued = Queued(s);
    for (QueuedFrame& f : queued) f.sampleLength = 0;
    EXPECT_EQ(queued, expected);
    EXPECT_EQ(Of(s.pendingFrame), Sequence(c.pending));
    EXPECT_EQ(s.frames.unstoredTotal(), 1u);
  }
}

// When the frame before an access unit cannot be saved, that access unit's
// first unit is dropped and it is lost: its further units, and units held
// after them, go with it, not into the frame before, which is saved whole
// once the next access unit begins.
TEST_F(Splitter, TheRestOfAnAccessUnitLostToAFailedSaveGoesWithIt) {
  struct Case {
    const char* name;
    std::string before, failing, after;  // buffers; every allocation fails while `failing` is fed
    std::vector<Spelled> saved;          // the frames queued after those of `before`
    std::string pending;
    bool thenTheStreamEnds = false;
  } cases[] = {
      {"further slices and a held SEI", "SPIy", "a", "x|x|e|b", {{"Iy", 1, "SP"}}, "eb"},
      {"a delimited picture", "dSPIy", "d", "a|x|d|b", {{"dIy", 1, "SP"}}, "db"},
      {"units held when the stream ends", "SPIy", "a", "x|e", {{"Iy", 1, "SP"}}, "", true},
      // The lost access unit's sets are the stream's latest: the next IDR
      // without sets of its own gets them.
      {"the lost access unit's sets reach the store",
       "dSPI",
       "d",
       "s|p|J|d|a|d|K|d",
       {{"dI", 1, "SP"}, {"da", 0, ""}, {"dK", 1, "sp"}},
       "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitterState s;
    ResetStreamSplitter(s);
    FeedBuffers(s, c.before);
    const size_t before = s.frames.size();
    {
      FailingAllocations failing([](size_t) { return true; });
      FeedBuffers(s, c.failing);
    }
    EXPECT_EQ(s.frames.unstoredTotal(), 1u);
    FeedBuffers(s, c.after);
    if (c.thenTheStreamEnds) EXPECT_TRUE(SavePendingFrame(s));
    std::vector<QueuedFrame> frames = Queued(s);
    ASSERT_GE(frames.size(), before);
    frames.erase(frames.begin(), frames.begin() + static_cast<long>(before));
    for (QueuedFrame& f : frames) f.sampleLength = 0;
    std::vector<QueuedFrame> expected;
    for (const Spelled& f : c.saved) expected.push_back(Expected(f, 0));
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(Of(s.pendingFrame), Sequence(c.pending));
    EXPECT_EQ(s.frames.unstoredTotal(), 1u);
  }
}

TEST_F(Splitter, AParameterSetThatCannotBeKeptIsTakenFromTheNextOne) {
  {
    FailingAllocations failing([](size_t) { return true; });
    FeedSequence(state, "SP");
    EXPECT_GE(failing.failures(), 2);
  }
  std::vector<RecordedLine> expected{{1, "Got SPS", 7},
                                     {2, stream_text::kSpsNotKept.text, sizeof stream_text::kSpsNotKept - 1},
                                     {1, "Got PPS", 7},
                                     {2, stream_text::kPpsNotKept.text, sizeof stream_text::kPpsNotKept - 1}};
  EXPECT_EQ(RecordedLog(), expected);
  EXPECT_TRUE(state.sps.empty() && state.pps.empty() && state.globalSps.empty() && state.globalPps.empty());

  FeedSequence(state, "spIa");
  EXPECT_EQ(Of(state.globalSps), Buffers().at('s'));
  EXPECT_EQ(Of(state.globalPps), Buffers().at('p'));
  EXPECT_EQ(Queued(state)[0].header, Sequence("sp"));
}

// Streams shaped as real encoders shape theirs, with headers that say which
// picture each slice belongs to, in each packaging: one unit per buffer,
// one access unit per buffer, and SPS and PPS in buffers of their own.
namespace real_shapes {

using namespace unit_builder;
using AccessUnit = std::vector<Bytes>;

enum class Packing { Nal, AccessUnit, SetsApart };

bool IsSetUnit(const Bytes& unit) {
  int type = unit[unit[2] == 1 ? 3 : 4] & 0x1F;
  return type == 7 || type == 8;
}

void FeedPacked(SplitterState& state, const std::vector<AccessUnit>& units, Packing packing) {
  for (const AccessUnit& au : units) {
    Bytes buffer;
    for (const Bytes& unit : au) {
      const bool alone = packing == Packing::Nal || (packing == Packing::SetsApart && IsSetUnit(unit));
      if (alone) {
        if (!buffer.empty()) Feed(state, buffer);
        Feed(state, unit);
        buffer.clear();
      } else {
        buffer = buffer + unit;
      }
    }
    if (!buffer.empty()) Feed(state, buffer);
  }
  SavePendingFrame(state);
}

// The frame each access unit must give: its bytes less its sets, with its
// sets (or those named) as the header after a leading delimiter.
QueuedFrame FrameOf(const AccessUnit& au, const Bytes& header, int32_t hasHeader) {
  Bytes own, lead;
  for (const Bytes& unit : au) {
    if (IsSetUnit(unit)) continue;
    if (own.empty() && lead.empty() && (unit[unit[2] == 1 ? 3 : 4] & 0x1F) == 9) {
      lead = unit;
    } else {
      own = own + unit;
    }
  }
  return {lead + header + own, hasHeader, header, 0};
}

Bytes SetsOf(const AccessUnit& au) {
  Bytes sets;
  for (const Bytes& unit : au)
    if (IsSetUnit(unit)) sets = sets + unit;
  return sets;
}

SliceShape Picture(int index, int gop, uint32_t ppsId, uint32_t firstMb = 0) {
  SliceShape s;
  s.idr = index % gop == 0;
  s.ppsId = ppsId;
  s.idrPicId = static_cast<uint32_t>(index / gop) % 2;
  s.frameNum = static_cast<uint32_t>(index % gop);
  s.pocLsb = static_cast<uint32_t>(2 * (index % gop));
  s.sliceType = s.idr ? 7 : 5;
  s.firstMb = firstMb;
  return s;
}

std::vector<QueuedFrame> Received(const SplitterState& state) {
  std::vector<QueuedFrame> frames = Queued(state);
  for (QueuedFrame& f : frames) f.sampleLength = 0;
  return frames;
}

struct Shape {
  const char* name;
  std::vector<AccessUnit> units;
  // The header each access unit's frame must carry; empty: its own sets.
  std::vector<Bytes> headers;
};

// Eight pictures, an IDR every four, in each shape real encoders give them.
std::vector<Shape> Shapes(StartCode code) {
  std::vector<Shape> shapes;
  {
    Shape s{"new SPS and PPS ids at every IDR", {}, {}};
    for (int i = 0; i < 8; ++i) {
      uint32_t id = static_cast<uint32_t>(i / 4);
      AccessUnit au;
      if (i % 4 == 0) au = {Sps(id, 0, code), Pps(id, id, code)};
      au.push_back(Slice(Picture(i, 4, id), code));
      s.units.push_back(au);
    }
    shapes.push_back(s);
  }
  {
    Shape s{"a prefix unit before each of two slices per picture", {}, {}};
    for (int i = 0; i < 8; ++i) {
      AccessUnit au;
      if (i % 4 == 0) au = {Sps(0, 0, code), Pps(0, 0, code)};
      for (uint32_t mb : {0u, 2u}) {
        au.push_back(Unit(0x6E, 4, code));
        au.push_back(Slice(Picture(i, 4, 0, mb), code));
      }
      s.units.push_back(au);
    }
    shapes.push_back(s);
  }
  {
    Shape s{"sets before the first picture only", {}, {}};
    const Bytes sets = Sps(0, 0, code) + Pps(0, 0, code);
    for (int i = 0; i < 8; ++i) {
      AccessUnit au;
      if (i == 0) au = {Sps(0, 0, code), Pps(0, 0, code)};
      au.push_back(Slice(Picture(i, 4, 0), code));
      s.units.push_back(au);
      s.headers.push_back(i == 4 ? sets : Bytes{});
    }
    shapes.push_back(s);
  }
  {
    Shape s{"every picture an IDR with new SPS and PPS ids", {}, {}};
    for (int i = 0; i < 8; ++i) {
      uint32_t id = static_cast<uint32_t>(i);
      s.units.push_back({Sps(id, 0, code), Pps(id, id, code), Slice(Picture(i, 1, id), code)});
    }
    shapes.push_back(s);
  }
  {
    Shape s{"three IDRs in a row, each with new ids", {}, {}};
    for (int i = 0; i < 8; ++i) {
      const bool forced = i >= 3 && i <= 5;
      uint32_t id = forced ? static_cast<uint32_t>(i - 2) : i < 3 ? 0 : 3;
      SliceShape slice = Picture(i, 8, id);
      AccessUnit au;
      if (i == 0 || forced) {
        slice = Picture(0, 8, id);
        slice.idrPicId = static_cast<uint32_t>(i % 2);
        au = {Sps(id, 0, code), Pps(id, id, code)};
      }
      au.push_back(Slice(slice, code));
      s.units.push_back(au);
    }
    shapes.push_back(s);
  }
  {
    // Two encodes joined: the first ends with an IDR of its own sets, the
    // second starts again at id 0 with other bytes, and its later IDR brings
    // none: it needs the second encode's sets, not the first's.
    Shape s{"an encoder restarting with the same ids", {}, {}};
    const Bytes second = Sps(0, 2, code) + Pps(0, 0, code);
    for (int i = 0; i < 8; ++i) {
      const bool restarted = i >= 3;
      const int index = restarted ? i - 3 : i;
      const uint32_t id = !restarted && i == 2 ? 1 : 0;
      AccessUnit au;
      if (i == 0 || i == 2) au = {Sps(id, 0, code), Pps(id, id, code)};
      if (i == 3) au = {Sps(0, 2, code), Pps(0, 0, code)};
      SliceShape slice = Picture(index, restarted ? 3 : 2, id);
      au.push_back(Slice(slice, code));
      s.units.push_back(au);
      s.headers.push_back(i == 6 ? second : Bytes{});
    }
    shapes.push_back(s);
  }
  {
    // A delimiter begins its access unit: the SEI after a picture's last
    // slice stays with that picture, and the header follows the delimiter.
    Shape s{"an SEI after each picture's last slice, then a delimiter", {}, {}};
    for (int i = 0; i < 8; ++i) {
      AccessUnit au{Unit(0x09, 2, code)};
      if (i % 4 == 0) au.insert(au.end(), {Sps(0, 0, code), Pps(0, 0, code)});
      for (uint32_t mb : {0u, 2u}) au.push_back(Slice(Picture(i, 4, 0, mb), code));
      au.push_back(Unit(0x06, 7, code));
      s.units.push_back(au);
    }
    shapes.push_back(s);
  }
  {
    Shape s{"a type-24 unit after each access unit, types 0, 22 and 31 behind some", {}, {}};
    const uint8_t reserved[] = {0x00, 0x16, 0x1F};
    for (int i = 0; i < 8; ++i) {
      AccessUnit au;
      if (i % 4 == 0) au = {Unit(0x09, 2, code), Sps(0, 0, code), Pps(0, 0, code)};
      au.push_back(Slice(Picture(i, 4, 0), code));
      au.push_back(Unit(0x18, 5, code));
      if (i % 3 == 1) au.push_back(Unit(reserved[i % 3], 3, code));
      s.units.push_back(au);
    }
    shapes.push_back(s);
  }
  return shapes;
}

}  // namespace real_shapes

TEST(SplitterOnRealShapes, EveryPictureIsOneFrameWithTheSetsItNeeds) {
  using namespace real_shapes;
  for (StartCode code : {StartCode::Four, StartCode::Three}) {
    for (const Shape& shape : Shapes(code)) {
      for (Packing packing : {Packing::Nal, Packing::AccessUnit, Packing::SetsApart}) {
        SCOPED_TRACE(std::string(shape.name) + (code == StartCode::Three ? ", three-byte codes" : "") +
                     ", packing " + std::to_string(static_cast<int>(packing)));
        SplitterState state;
        ResetStreamSplitter(state);
        RecordedLog().clear();
        FeedPacked(state, shape.units, packing);
        std::vector<QueuedFrame> expected;
        for (size_t i = 0; i < shape.units.size(); ++i) {
          Bytes header = SetsOf(shape.units[i]);
          if (header.empty() && i < shape.headers.size()) header = shape.headers[i];
          expected.push_back(FrameOf(shape.units[i], header, i == 0 || !header.empty() ? 1 : 0));
        }
        EXPECT_EQ(Received(state), expected);
      }
    }
  }
}

TEST(SplitterOnRealShapes, ChangedSetsAreLoggedOnceAndTheFirstOnesStayOutOfBand) {
  using namespace real_shapes;
  SplitterState state;
  ResetStreamSplitter(state);
  RecordedLog().clear();
  FeedPacked(state, Shapes(StartCode::Four)[0].units, Packing::Nal);
  const RecordedLine changed{2, stream_text::kParameterSetsChanged.text, sizeof stream_text::kParameterSetsChanged - 1};
  EXPECT_EQ(std::count(RecordedLog().begin(), RecordedLog().end(), changed), 1);
  EXPECT_EQ(Of(state.globalSps), Sps(0));
  EXPECT_EQ(Of(state.globalPps), Pps(0, 0));
}

// With global headers the host has the sets out of band: an IDR frame gets
// only what its own access unit brought.
TEST(SplitterOnRealShapes, WithGlobalHeadersNothingIsAddedToAnIdrFrame) {
  using namespace real_shapes;
  SplitterState state;
  ResetStreamSplitter(state);
  state.globalHeaders = 1;
  const Shape shape = Shapes(StartCode::Four)[2];
  FeedPacked(state, shape.units, Packing::AccessUnit);
  std::vector<QueuedFrame> frames = Received(state);
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_EQ(frames[4], FrameOf(shape.units[4], {}, 0));
}

// An IDR without sets of its own gets the PPS its slices name and that PPS's
// SPS, not merely the latest ones.
TEST(SplitterOnRealShapes, AnIdrFrameGetsThePpsItRefersToAndItsSps) {
  using namespace unit_builder;
  using namespace real_shapes;
  const std::vector<AccessUnit> units = {
      {Sps(0), Sps(1), Pps(0, 0), Pps(1, 1), Slice(Picture(0, 2, 1))},
      {Slice(Picture(1, 2, 1))},
      {Slice(Picture(2, 2, 0))},
      {Slice(Picture(3, 2, 0))},
  };
  SplitterState state;
  ResetStreamSplitter(state);
  FeedPacked(state, units, Packing::Nal);
  std::vector<QueuedFrame> frames = Received(state);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2], FrameOf(units[2], Sps(0) + Pps(0, 0), 1));
}

// Annex B lets any number of zero bytes precede a start code: samples that
// begin with a run of them give a frame per picture whatever its length,
// the zeros staying in front of the sample's first unit.
TEST(SplitterOnRealShapes, SamplesThatBeginWithZeroRunsAreReadFromTheirStartCode) {
  using namespace unit_builder;
  using namespace real_shapes;
  std::vector<AccessUnit> units;
  for (int i = 0; i < 25; ++i) {
    AccessUnit au;
    if (i % 8 == 0) au = {Sps(0), Pps(0, 0)};
    au.push_back(Slice(Picture(i, 8, 0)));
    units.push_back(au);
  }
  for (size_t zeros : {size_t{8}, size_t{12}, size_t{300}}) {
    SCOPED_TRACE(std::to_string(zeros) + " zeros");
    const Bytes run(zeros, 0);
    SplitterState state;
    ResetStreamSplitter(state);
    for (const AccessUnit& au : units) Feed(state, run + Join(au));
    SavePendingFrame(state);
    std::vector<QueuedFrame> expected;
    for (size_t i = 0; i < units.size(); ++i) {
      const Bytes sets = SetsOf(units[i]);
      QueuedFrame frame = FrameOf(units[i], sets.empty() ? Bytes{} : run + sets, i == 0 || !sets.empty() ? 1 : 0);
      frame.data = run + FrameOf(units[i], sets, 0).data;
      expected.push_back(frame);
    }
    EXPECT_EQ(Received(state), expected);
  }
}

// The MP4 writer on its own: how an access unit becomes a sample, which
// units and calls it refuses and that a refusal leaves the file as it was,
// a sink that fails, and the boxes whose form changes past 4 GiB, which no
// test file reaches.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/mp4/box_reading.h"
#include "tools/mp4/box_buffer.h"
#include "tools/mp4/file_layout.h"
#include "tools/mp4/mp4_writer.h"
#include "tools/mp4/sample_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes bytes until `capacity` is reached; WriteAt fails when told to.
class MemorySink final : public mp4::ByteSink {
 public:
  explicit MemorySink(size_t capacity = SIZE_MAX, bool patchFails = false)
      : capacity_(capacity), patchFails_(patchFails) {}
  // All or nothing: a write that would pass the capacity adds no byte, so `bytes` holds whole
  // writes only.
  bool Write(const uint8_t* data, size_t n) override {
    if (bytes.size() + n > capacity_) return false;
    bytes.insert(bytes.end(), data, data + n);
    return true;
  }
  // Overwrites bytes already written and never lengthens the file.
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t n) override {
    if (patchFails_ || offset + n > bytes.size()) return false;
    std::memcpy(bytes.data() + offset, data, n);
    return true;
  }
  Bytes bytes;

 private:
  size_t capacity_;
  bool patchFails_;
};

// The record of a baseline SPS and PPS, as BuildDecoderConfiguration makes it.
const Bytes kAvcC = {1, 66, 0xC0, 30, 0xFF, 0xE1, 0, 4, 0x67, 66, 0xC0, 30, 1, 0, 2, 0x68, 0xCE};

// A track that Begin accepts, with no pixel aspect set. Tests that need a bad one change a field
// of a fresh copy.
mp4::VideoTrack Track() {
  mp4::VideoTrack track;
  track.decoderConfiguration = kAvcC;
  track.width = 176;
  track.height = 144;
  track.timescale = 90000;
  return track;
}

// An IDR slice behind a four-byte start code and a plain slice behind a three-byte one. Both have
// 3 bytes of unit, so each becomes a sample of 4 + 3 = 7 bytes, the figure the size checks below
// count with.
const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x84};
const Bytes kSlice = {0, 0, 1, 0x41, 0x9A, 0x02};

// Passes on the address and size of `bytes`, so callers give named buffers that outlive the call.
// The duration of 3600 is 1/25 s at the track's timescale of 90000.
mp4::AccessUnit Unit(const Bytes& bytes, int64_t pts, int64_t dts, bool key = false) {
  return mp4::AccessUnit{bytes.data(), bytes.size(), pts, dts, 3600, key};
}

// Where the first sample begins: after the file type box and the 16 bytes
// of the media data header.
constexpr size_t kSamplesAt = 32 + mp4::kMediaDataHeaderBytes;

// Every row is a fresh file with one sample, so whatever follows the 48 bytes of the head is that
// sample. Start codes must give way to four-byte lengths that count the unit without the zeros
// around it.
TEST(Mp4Sample, EachUnitGetsItsLengthAsTheUnitIsAdded) {
  struct Row {
    const char* name;
    Bytes annexB;
    Bytes sample;
  };
  // In the third row the length is 7 because the escape byte 3 that ends the unit counts as part
  // of it. In the last row the second start code has only zeros behind it and must leave no length
  // field at all.
  const Row rows[] = {
      {"four- and three-byte start codes",
       {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x65, 0xBB, 0xCC},
       {0, 0, 0, 2, 0x67, 0xAA, 0, 0, 0, 3, 0x65, 0xBB, 0xCC}},
      {"leading and trailing zero bytes dropped, a delimiter kept",
       {0, 0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 0, 1, 0x65, 0x88, 0, 0},
       {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 2, 0x65, 0x88}},
      {"an escaped zero run inside a unit kept",
       {0, 0, 1, 0x65, 0, 0, 3, 0, 0, 3},
       {0, 0, 0, 7, 0x65, 0, 0, 3, 0, 0, 3}},
      {"a unit of zeros only is none", {0, 0, 1, 0x41, 0x11, 0, 0, 1, 0, 0}, {0, 0, 0, 2, 0x41, 0x11}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemorySink sink;
    mp4::Mp4Writer writer(sink);
    ASSERT_EQ(writer.Begin(Track()), mp4::WriteStatus::Ok);
    ASSERT_EQ(writer.Add(Unit(row.annexB, 0, 0, true)), mp4::WriteStatus::Ok);
    // Streamed: the sample is in the sink before the file is finished.
    EXPECT_EQ(Bytes(sink.bytes.begin() + kSamplesAt, sink.bytes.end()), row.sample);
    // The writer's own count includes the head, not only the samples.
    EXPECT_EQ(writer.bytes(), sink.bytes.size());
  }
}

// One writer takes all the rows in turn, so their order matters: each dts is judged against the
// last accepted unit, and a refused one must not move that mark. After the first row the mark is
// 0, which is why dts 0 is refused and 3600 is still free for "just within".
TEST(Mp4Writer, RefusedUnitsLeaveTheFileAsItWas) {
  const Bytes noStartCode = {0x65, 0x88, 0x84};
  const Bytes junkFirst = {0xFF, 0, 0, 1, 0x65, 0x88};
  const Bytes codeOnly = {0, 0, 0, 1};
  const Bytes nothing;
  struct Row {
    const char* name;
    mp4::AccessUnit unit;
    mp4::WriteStatus status;
  };
  // The distance between pts and dts must stay below 2^30 ticks. Exactly 2^30 is refused in either
  // direction, and 2^30 - 1 is accepted.
  const int64_t far = int64_t{1} << 30;
  const Row rows[] = {
      {"the first", Unit(kIdr, 7200, 0, true), mp4::WriteStatus::Ok},
      {"the same dts", Unit(kSlice, 3600, 0), mp4::WriteStatus::DecodeTimeNotIncreasing},
      {"an earlier dts", Unit(kSlice, 3600, -3600), mp4::WriteStatus::DecodeTimeNotIncreasing},
      {"no start code", Unit(noStartCode, 3600, 3600), mp4::WriteStatus::NotAnnexB},
      {"bytes before the start code", Unit(junkFirst, 3600, 3600), mp4::WriteStatus::NotAnnexB},
      {"a start code without a unit", Unit(codeOnly, 3600, 3600), mp4::WriteStatus::NotAnnexB},
      {"no bytes", Unit(nothing, 3600, 3600), mp4::WriteStatus::NotAnnexB},
      {"a dts step beyond 32 bits", Unit(kSlice, int64_t{1} << 32, int64_t{1} << 32), mp4::WriteStatus::TimeOutOfRange},
      {"pts that far after dts", Unit(kSlice, 3600 + far, 3600), mp4::WriteStatus::TimeOutOfRange},
      {"pts that far before dts", Unit(kSlice, 3600 - far, 3600), mp4::WriteStatus::TimeOutOfRange},
      {"a time at the end of int64", Unit(kSlice, INT64_MAX, INT64_MAX), mp4::WriteStatus::TimeOutOfRange},
      {"just within", Unit(kSlice, 3600 + far - 1, 3600), mp4::WriteStatus::Ok},
      {"the next", Unit(kSlice, 3600, 7200), mp4::WriteStatus::Ok},
  };
  MemorySink sink;
  mp4::Mp4Writer writer(sink);
  ASSERT_EQ(writer.Begin(Track()), mp4::WriteStatus::Ok);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = sink.bytes.size();
    EXPECT_EQ(writer.Add(row.unit), row.status);
    if (row.status != mp4::WriteStatus::Ok) EXPECT_EQ(sink.bytes.size(), before);
  }
  // Only the three rows expected to be Ok count as samples.
  EXPECT_EQ(writer.samples(), 3u);
  ASSERT_EQ(writer.Finish(), mp4::WriteStatus::Ok);
  const BoxSpan stsz = FindBox(sink.bytes, "moov/trak/mdia/minf/stbl/stsz");
  ASSERT_TRUE(stsz.found);
  // The sample count of 'stsz' follows 4 bytes of version and flags and 4 of a common sample size.
  EXPECT_EQ(ReadU32(sink.bytes, stsz.begin + 8), 3u);
  // The media data box holds exactly the three samples of 7 bytes.
  EXPECT_EQ(ReadU32(sink.bytes, 40), 8u + 3 * 7);
  // The movie box follows the last sample directly: 48 + 21 puts its header at 69 and its payload
  // at 77. A stray byte from a refused unit would shift it.
  EXPECT_EQ(FindBox(sink.bytes, "moov").begin, kSamplesAt + 3 * 7 + 8);
}

// Walks one writer through its states: nothing but Begin works at first, a refused Begin writes
// nothing and may be repeated, and after Finish every call is out of order.
TEST(Mp4Writer, RefusesCallsOutOfOrderAndTracksItCannotDescribe) {
  MemorySink sink;
  mp4::Mp4Writer writer(sink);
  EXPECT_EQ(writer.Add(Unit(kIdr, 0, 0, true)), mp4::WriteStatus::OutOfOrder);
  EXPECT_EQ(writer.Finish(), mp4::WriteStatus::OutOfOrder);

  struct Row {
    const char* name;
    void (*spoil)(mp4::VideoTrack&);
  };
  // Each row spoils one thing in a good track. In byte 4 of the record the low two bits hold the
  // length size less one: 0xFF means four-byte lengths, as the samples use, and 0xFD means two.
  // The last row sets an aspect numerator and leaves its denominator alone.
  const Row rows[] = {
      {"no record", [](mp4::VideoTrack& t) { t.decoderConfiguration.clear(); }},
      {"a record of another version", [](mp4::VideoTrack& t) { t.decoderConfiguration[0] = 2; }},
      {"two-byte unit lengths", [](mp4::VideoTrack& t) { t.decoderConfiguration[4] = 0xFD; }},
      {"no width", [](mp4::VideoTrack& t) { t.width = 0; }},
      {"a height beyond 16 bits", [](mp4::VideoTrack& t) { t.height = 65536; }},
      {"no timescale", [](mp4::VideoTrack& t) { t.timescale = 0; }},
      {"half an aspect", [](mp4::VideoTrack& t) { t.aspectNum = 16; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mp4::VideoTrack track = Track();
    row.spoil(track);
    EXPECT_EQ(writer.Begin(track), mp4::WriteStatus::BadTrack);
    EXPECT_TRUE(sink.bytes.empty());
  }
  ASSERT_EQ(writer.Begin(Track()), mp4::WriteStatus::Ok);
  EXPECT_EQ(writer.Begin(Track()), mp4::WriteStatus::OutOfOrder);
  // A file without samples can be finished.
  ASSERT_EQ(writer.Finish(), mp4::WriteStatus::Ok);
  EXPECT_EQ(writer.Add(Unit(kIdr, 0, 0, true)), mp4::WriteStatus::OutOfOrder);
  EXPECT_EQ(writer.Finish(), mp4::WriteStatus::OutOfOrder);
}

// Each row lets the sink fail at a different call. That call and all later ones must return
// SinkFailed, even where a working sink would let them succeed.
TEST(Mp4Writer, ASinkThatFailsBreaksEveryLaterCall) {
  // Two samples of 7 bytes each behind the 48 of the file's head.
  struct Row {
    const char* name;
    size_t capacity;
    bool patchFails;
    int failingCall;  // 0 Begin, 1 and 2 the samples, 3 Finish
  };
  // The capacities are counted from the file's layout. 40 is short of the 48-byte head; 48 + 2
  // ends inside the first sample's length; 48 + 7 + 5 leaves one unit byte of the second sample;
  // 48 + 14 + 100 holds both samples but not the whole movie box. The row with patchFails has room
  // for everything and fails only in WriteAt.
  const Row rows[] = {
      {"in the file's head", 40, false, 0},
      {"in the first sample's length", kSamplesAt + 2, false, 1},
      {"in the second sample's bytes", kSamplesAt + 7 + 5, false, 2},
      {"filling in the media data's size", SIZE_MAX, true, 3},
      {"in the movie box", kSamplesAt + 7 + 7 + 100, false, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemorySink sink(row.capacity, row.patchFails);
    mp4::Mp4Writer writer(sink);
    // Braces evaluate their items from left to right, so the four calls run in the order written.
    const mp4::WriteStatus statuses[] = {writer.Begin(Track()), writer.Add(Unit(kIdr, 0, 0, true)),
                                         writer.Add(Unit(kSlice, 3600, 3600)), writer.Finish()};
    for (int call = 0; call < 4; ++call) {
      EXPECT_EQ(statuses[call], call < row.failingCall ? mp4::WriteStatus::Ok : mp4::WriteStatus::SinkFailed)
          << "call " << call;
    }
    // The failure outranks the order of calls: an Add after the failed Finish gives SinkFailed,
    // not OutOfOrder.
    EXPECT_EQ(writer.Add(Unit(kSlice, 7200, 7200)), mp4::WriteStatus::SinkFailed);
  }
}

// The second constructor argument is the most samples the writer takes. Unlike a failed sink,
// reaching it breaks nothing: the extra unit is refused without a byte written, and the file can
// still be finished with two samples.
TEST(Mp4Writer, TakesNoSampleBeyondItsLimit) {
  MemorySink sink;
  mp4::Mp4Writer writer(sink, 2);
  ASSERT_EQ(writer.Begin(Track()), mp4::WriteStatus::Ok);
  EXPECT_EQ(writer.Add(Unit(kIdr, 0, 0, true)), mp4::WriteStatus::Ok);
  EXPECT_EQ(writer.Add(Unit(kSlice, 3600, 3600)), mp4::WriteStatus::Ok);
  const size_t before = sink.bytes.size();
  EXPECT_EQ(writer.Add(Unit(kSlice, 7200, 7200)), mp4::WriteStatus::TooManySamples);
  EXPECT_EQ(sink.bytes.size(), before);
  EXPECT_EQ(writer.Finish(), mp4::WriteStatus::Ok);
  EXPECT_EQ(writer.samples(), 2u);
}

TEST(Mp4Boxes, ChunkOffsetsTakeSixtyFourBitsOncePastFourGiB) {
  struct Row {
    std::vector<uint64_t> offsets;
    const char* type;
  };
  // One offset beyond 0xFFFFFFFF widens the whole table. In the third row even 48 takes 8 bytes,
  // so the box has 16 + 3 * 8 = 40. An empty list stays with the narrow form and is 16 bytes.
  const Row rows[] = {
      {{}, "stco"},
      {{48, 0xFFFFFFFFu}, "stco"},
      {{48, 0x100000000u, 0x100001000u}, "co64"},
      {{0x1234567890u}, "co64"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    mp4::BoxBuffer out;
    mp4::AppendChunkOffsets(out, row.offsets);
    const Bytes& box = out.bytes();
    const bool wide = std::strcmp(row.type, "co64") == 0;
    ASSERT_EQ(box.size(), 16 + row.offsets.size() * (wide ? 8 : 4));
    EXPECT_EQ(ReadU32(box, 0), box.size());
    EXPECT_EQ(std::memcmp(box.data() + 4, row.type, 4), 0);
    EXPECT_EQ(ReadU32(box, 8), 0u);  // version and flags
    EXPECT_EQ(ReadU32(box, 12), row.offsets.size());
    for (size_t i = 0; i < row.offsets.size(); ++i) {
      EXPECT_EQ(wide ? ReadU64(box, 16 + 8 * i) : ReadU32(box, 16 + 4 * i), row.offsets[i]);
    }
  }
}

// Both forms take 16 bytes, so the size can be filled in after the samples are written without
// moving them. The short form pads with an empty 'free' box; the long one uses that room for a
// 64-bit size, marked by a 32-bit size of 1.
TEST(Mp4Boxes, MediaDataHeaderTakesSixtyFourBitsOncePastFourGiB) {
  struct Row {
    uint64_t payload;
    Bytes header;
  };
  // The size includes the header. 0xFFFFFFF7 + 8 is 0xFFFFFFFF, the last that fits 32 bits; one
  // byte more needs the long header, and 0xFFFFFFF8 + 16 gives 0x100000008.
  const Row rows[] = {
      {0, {0, 0, 0, 8, 'f', 'r', 'e', 'e', 0, 0, 0, 8, 'm', 'd', 'a', 't'}},
      {0xFFFFFFF7u, {0, 0, 0, 8, 'f', 'r', 'e', 'e', 0xFF, 0xFF, 0xFF, 0xFF, 'm', 'd', 'a', 't'}},
      {0xFFFFFFF8u, {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 1, 0, 0, 0, 0x08}},
      {uint64_t{5} << 32, {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 5, 0, 0, 0, 0x10}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    const auto header = mp4::MediaDataHeader(row.payload);
    EXPECT_EQ(Bytes(header.begin(), header.end()), row.header);
  }
}

}  // namespace

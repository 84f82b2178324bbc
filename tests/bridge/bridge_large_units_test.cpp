// Access units far larger than the bridge's output section (a frame, a
// quarter more and 1 MB): the stand-in replays (replay=PATH) a stream the
// test writes, the stand-in's own lossless stream of a small clip with an
// IDR carrying large SEI and filler units and two later pictures with more
// filler, each larger than the one before, through the 64-bit bridge. Each frame comes out as the 32-bit
// library gives it, byte for byte, the section growing as a unit needs; a
// host's buffer that is too small gets NORV_BUFFER_TOO_SMALL with the length
// needed, and the frame once it offers that much.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/h264/nal_types.h"
#include "tests/bridge/helper_process_control.h"
#include "tests/replay/access_unit_checks.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

constexpr char kStreamFile[] = "large_units.h264";
// Each unit goes downstream in a sample of its own, which holds at most the
// largest picture of the clip's size (about 57 kB at 176x144).
constexpr size_t kUnitPayload = 16000;

std::vector<std::string> Errors() {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile())
    if (e.level == "ERROR") lines.push_back(e.text);
  return lines;
}

void Append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// One NAL unit with a four-byte start code, as the stand-in delivers them.
Bytes WithStartCode(const Bytes& payload) {
  Bytes unit(4 + payload.size(), 0);
  unit[3] = 1;
  std::copy(payload.begin(), payload.end(), unit.begin() + 4);
  return unit;
}

// An SEI of one user data unregistered message (payload type 5): a UUID and
// bytes that need no emulation prevention, then the RBSP's stop bit.
Bytes LargeSei(uint8_t fill) {
  Bytes nal;
  nal.reserve(kUnitPayload + 128);
  nal.push_back(static_cast<uint8_t>(h264::kNalSei));
  nal.push_back(5);
  size_t size = kUnitPayload;
  for (; size >= 255; size -= 255) nal.push_back(0xFF);
  nal.push_back(static_cast<uint8_t>(size));
  for (uint8_t i = 0; i < 16; ++i) nal.push_back(static_cast<uint8_t>(0x40 + i));
  nal.resize(nal.size() + kUnitPayload - 16, fill);
  nal.push_back(0x80);
  return WithStartCode(nal);
}

// Filler data: 0xFF bytes and the stop bit.
Bytes Filler() {
  Bytes nal(kUnitPayload + 2, 0xFF);
  nal.front() = static_cast<uint8_t>(h264::kNalFiller);
  nal.back() = 0x80;
  return WithStartCode(nal);
}

// The sections the bridge makes for a session of the clip's size.
size_t OutputSectionBytes(const Clip& clip) {
  const size_t frame = clip.frames[0].size();
  return frame + frame / 4 + (1u << 20);
}

class BridgeLargeUnits : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.loaded());
    // The stand-in's own stream of the clip, one frame per access unit.
    HostSession plain(lib);
    ASSERT_EQ(plain.Open(SettingsFor(clip, false)), NORV_OK);
    plain.EncodeAll(clip);
    ASSERT_EQ(plain.Close(), NORV_OK);
    ASSERT_EQ(plain.delivered().size(), clip.frames.size());
    for (size_t i = 0; i < plain.delivered().size(); ++i) {
      Bytes unit;
      for (const Unit& u : UnitsOf(plain.delivered()[i].data)) {
        // Frame 0, the IDR: SEI after the sets, filler after the slice.
        if (i == 0 && u.type == h264::kNalIdrSlice) {
          for (int n = 0; n < 80; ++n) Append(unit, LargeSei(static_cast<uint8_t>(0x11 + n % 64)));
        }
        Append(unit, WithStartCode(u.payload));
        if (i == 0 && u.type == h264::kNalIdrSlice) {
          for (int n = 0; n < 80; ++n) Append(unit, Filler());
        }
        // Frame 4, a P picture, larger still than the grown section, and
        // the last one, which the collection after the end of the stream
        // brings out, larger again.
        if (u.type == h264::kNalSlice && (i == 4 || i + 1 == clip.frames.size())) {
          for (int n = 0; n < (i == 4 ? 250 : 330); ++n) Append(unit, Filler());
        }
      }
      units.push_back(unit);
    }
    ASSERT_GT(units[0].size(), 2 * OutputSectionBytes(clip));
    ASSERT_GT(units[4].size(), units[0].size());
    ASSERT_GT(units.back().size(), units[4].size());
    Bytes stream;
    for (const Bytes& u : units) Append(stream, u);
    ASSERT_TRUE(WriteBinaryFile(kStreamFile, stream));
    TruncateLogFile();
  }

  // What a 32-bit host gets for access unit i: its units as they are, the
  // IDR's sets already in front.
  int32_t HeaderOf(size_t i) const { return HasIdrSlice(UnitsOf(units[i])) ? 1 : 0; }

  NorvaneLibrary lib;
  const Clip clip = MovingPattern(176, 144, 8);
  std::vector<Bytes> units;
};

}  // namespace

static_assert(sizeof(void*) == 8, "a 64-bit host");

TEST_F(BridgeLargeUnits, EveryFrameComesOutWholeAsTheLibraryGivesIt) {
  ScopedBehaviour replay(std::string("replay=") + kStreamFile);
  for (bool global : {false, true}) {
    SCOPED_TRACE(global ? "global headers" : "headers in the stream");
    TruncateLogFile();
    HostSession host(lib);
    ASSERT_EQ(host.Open(SettingsFor(clip, global)), NORV_OK);
    const Bytes outOfBand = global ? host.FetchParameterSets() : Bytes{};
    // Collects after every frame, growing its buffer to the length asked.
    host.EncodeAll(clip);
    // The output section grew to the largest unit; the smaller ones went.
    const DWORD self = GetCurrentProcessId();
    EXPECT_EQ(MappedViewsOfSize(self, units.back().size()), 1);
    EXPECT_EQ(MappedViewsOfSize(self, units[0].size()), 0);
    EXPECT_EQ(MappedViewsOfSize(self, OutputSectionBytes(clip)), 0);
    ASSERT_EQ(host.Close(), NORV_OK);
    EXPECT_EQ(MappedViewsOfSize(self, units.back().size()), 0);
    const std::vector<DeliveredFrame>& frames = host.delivered();
    ASSERT_EQ(frames.size(), units.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].data.size(), units[i].size()) << "frame " << i;
      EXPECT_TRUE(frames[i].data == units[i]) << "frame " << i << " is not access unit " << i << " byte for byte";
      EXPECT_EQ(frames[i].hasHeader, HeaderOf(i)) << "frame " << i;
    }
    EXPECT_TRUE(FramesAreTheAccessUnits(frames, units, global));
    Bytes whole = outOfBand;
    Append(whole, host.Stream());
    EXPECT_TRUE(DecodesBitExact(whole, clip.Raw(), global ? "bridge-large-units-global" : "bridge-large-units"));
    EXPECT_TRUE(Errors().empty());
  }
}

// The length protocol of NORVGetEncodedFrame on units beyond the section:
// too small a buffer (a few bytes, one byte short, none at all) leaves the
// unit at the head and answers the length it needs, without a flag; that
// much or more delivers it.
TEST_F(BridgeLargeUnits, ABufferTooSmallIsAnsweredWithTheLengthNeeded) {
  ScopedBehaviour replay(std::string("replay=") + kStreamFile);
  HostSession host(lib);
  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  EncoderOps& ops = host.ops();
  for (const Bytes& frame : clip.frames) {
    ASSERT_EQ(ops.encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size())), NORV_OK);
  }
  ASSERT_EQ(ops.encode(nullptr, nullptr, nullptr, 0), NORV_OK);
  const size_t section = OutputSectionBytes(clip);
  std::vector<DeliveredFrame> frames;
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const uint32_t needed = static_cast<uint32_t>(units[i].size());
    Bytes buffer(needed + 64, 0xA5);
    std::vector<uint32_t> tooSmall{16, needed - 1};
    // Between the section and the unit: no larger section for a host that
    // could not take the unit anyway.
    if (needed > section + 1) tooSmall.push_back(static_cast<uint32_t>(section + 1));
    for (uint32_t capacity : tooSmall) {
      uint32_t length = capacity;
      int32_t header = -7;
      EXPECT_EQ(ops.getEncodedFrame(nullptr, buffer.data(), &length, &header), NORV_BUFFER_TOO_SMALL) << capacity;
      EXPECT_EQ(length, needed) << capacity;
      EXPECT_EQ(header, -7) << "the flag is not written";
    }
    if (i == 4) {
      // A null buffer counts as a capacity of 0, with its line.
      uint32_t length = needed;
      int32_t header = -7;
      EXPECT_EQ(ops.getEncodedFrame(nullptr, nullptr, &length, &header), NORV_BUFFER_TOO_SMALL);
      EXPECT_EQ(length, needed);
      EXPECT_EQ(header, -7);
    }
    EXPECT_EQ(buffer[0], 0xA5) << "nothing was copied";
    // Exactly enough for the odd frames, more for the even ones.
    uint32_t length = i % 2 ? needed : static_cast<uint32_t>(buffer.size());
    int32_t header = -7;
    ASSERT_EQ(ops.getEncodedFrame(nullptr, buffer.data(), &length, &header), NORV_OK);
    ASSERT_EQ(length, needed);
    EXPECT_TRUE(std::equal(units[i].begin(), units[i].end(), buffer.begin())) << "not access unit " << i;
    EXPECT_EQ(header, HeaderOf(i));
    frames.push_back(DeliveredFrame{Bytes(buffer.begin(), buffer.begin() + length), header});
  }
  uint32_t length = 16;
  int32_t header = -7;
  Bytes rest(16);
  EXPECT_EQ(ops.getEncodedFrame(nullptr, rest.data(), &length, &header), NORV_OK);
  EXPECT_EQ(length, 0u) << "every unit came out";
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_TRUE(FramesAreTheAccessUnits(frames, units, false));
  EXPECT_EQ(Errors(), std::vector<std::string>{"NORVGetEncodedFrame: the buffer is null, its capacity is taken as 0"});
}

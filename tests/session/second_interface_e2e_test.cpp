// The second interface end to end: the library loaded as a host loads it,
// frames in with the host's times, access units out with their facts, the
// facts judged against what ffmpeg shows and decodes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/h264/start_codes.h"
#include "tests/session/facts_checks.h"
#include "tests/session/second_host.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

// Binary mode matters on Windows, where text mode would turn CR LF into LF and stop at a 0x1A
// byte. A file that cannot be opened gives empty Bytes, not an error.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The SPS and PPS units an avcC holds, in order, each without trailing zero
// bytes; empty for a record cut short.
std::vector<Bytes> UnitsOfRecord(const Bytes& record) {
  std::vector<Bytes> units;
  // An avcC opens with five fixed bytes: version, profile, constraints, level and the NAL length
  // size. The SPS count is therefore at offset 5.
  size_t at = 5;
  for (int kind = 0; kind < 2; ++kind) {
    if (at >= record.size()) return {};
    // The SPS count shares its byte with three reserved bits, so a byte of 0xE1 means one SPS; the
    // PPS count has its whole byte.
    const int count = kind == 0 ? (record[at] & 0x1F) : record[at];
    ++at;
    for (int i = 0; i < count; ++i) {
      if (at + 2 > record.size()) return {};
      // Each unit follows a big-endian 16-bit length: the bytes 0x00 0x19 announce 25 bytes.
      const size_t n = (size_t{record[at]} << 8) | record[at + 1];
      at += 2;
      if (at + n > record.size()) return {};
      Bytes unit(record.begin() + static_cast<long>(at), record.begin() + static_cast<long>(at + n));
      while (!unit.empty() && unit.back() == 0) unit.pop_back();
      units.push_back(unit);
      at += n;
    }
  }
  return units;
}

// The facts against ffprobe, and the pictures bit-exact.
void ExpectFactsHold(const SecondHost& host, const Clip& clip, const std::string& name) {
  ExpectFactsMatchTheStream(host, clip.frames.size(), name);
  EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), name));
}

EncoderParams SettingsWithB(const Clip& clip, int32_t bFrames, int32_t gop) {
  EncoderParams p = SettingsFor(clip, false, gop);
  p.max_b_frames = bFrames;
  return p;
}

// gtest builds a new fixture for each test, so each has its own library object and table. The
// hosts are locals of the test bodies and are gone before library_ is destroyed.
class SecondInterface : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps gtest from running the test body, so no test calls through an
    // unfilled ops_.
    ASSERT_TRUE(library_.loaded());
    ASSERT_NE(library_.createEncoder2, nullptr);
    ops_ = SecondTable(library_);
  }
  NorvaneLibrary library_;
  EncoderOps2 ops_{};
};

TEST_F(SecondInterface, FactsHoldForEveryShapeOfStream) {
  struct Row {
    const char* name;
    int32_t bFrames, gop;
    const char* profile;
    int64_t start, step;  // the host's times
  };
  // The times vary on purpose: negative starts, steps other than 1. In two_b_stamped, frame 3 is
  // handed over at -400 + 3 * 3600 = 10400.
  const Row rows[] = {
      {"no_b", 0, 12, "", 0, 1},
      {"one_b", 1, 12, "", 1000, 40},
      {"two_b_stamped", 2, 15, "stamp", -400, 3600},
      {"three_b_late", 3, 12, "latency=3", 0, 1},
      {"three_b_whole_units_aud", 3, 12, "packaging=au,aud,stamp", 90000, 3003},
      {"two_b_sets_together_sei", 2, 12, "packaging=params,sei,startcode=3", 0, 1},
      {"one_b_slices", 1, 15, "slices=3,latency=1", 0, 1},
      {"sixteen_b", 16, 60, "", 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Has to stand before the opening, and being declared ahead of the host it also outlives it.
    ScopedBehaviour behaviour(row.profile);
    // With 16 B pictures between two references a group is 17 frames. 45 frames hold two whole
    // groups and 11 frames more, where 31 would hold only one.
    const Clip clip = MovingPattern(96, 64, row.bFrames == 16 ? 45 : 31);
    SecondHost host(ops_);
    // The step is also given as the frame duration, so the duration agrees with the spacing of the
    // times EncodeAll uses.
    ASSERT_EQ(host.Open(SettingsWithB(clip, row.bFrames, row.gop), NORV_FORMAT_I420, row.step), NORV_OK);
    host.EncodeAll(clip.frames, row.start, row.step);
    EXPECT_TRUE(host.receiveFaults().empty());
    ExpectFactsHold(host, clip, std::string("facts_") + row.name);
    if (row.bFrames > 0) {
      const bool anyB = std::any_of(host.units().begin(), host.units().end(),
                                    [](const FactUnit& u) { return u.facts.pictureType == NORV_PICTURE_B; });
      EXPECT_TRUE(anyB) << "B pictures were asked for";
      // Units arrive in decoding order, so units()[0] is the first picture decoded. Its decoding
      // time must lie before its display time to leave room for pictures that are decoded later
      // but shown earlier.
      EXPECT_LT(host.units()[0].facts.dts, host.units()[0].facts.pts) << "a reordering stream decodes ahead";
    }
    EXPECT_EQ(host.Close(), NORV_OK);
  }
}

TEST_F(SecondInterface, SessionsAtOnceEachBitExactBesideTheDefaultSession) {
  // The log checks at the end count lines over the whole file, so it must hold this test's lines
  // only.
  TruncateLogFile();
  const Clip clips[] = {MovingPattern(96, 64, 24), MovingPattern(176, 144, 20), MovingPattern(320, 240, 16)};
  // SecondHost can be neither copied nor moved, so the vector holds pointers to the hosts.
  std::vector<std::unique_ptr<SecondHost>> hosts;
  for (const Clip& clip : clips) {
    hosts.push_back(std::make_unique<SecondHost>(ops_));
    ASSERT_EQ(hosts.back()->Open(SettingsWithB(clip, 1, 12)), NORV_OK);
  }
  // The first interface's session at the same time, in the same process.
  const Clip defaultClip = MovingPattern(128, 96, 18);
  HostSession first(library_);
  ASSERT_EQ(first.Open(SettingsFor(defaultClip, false)), NORV_OK);
  // One frame of each in turn: one session collects while another encodes.
  for (size_t i = 0; i < 24; ++i) {
    for (size_t s = 0; s < hosts.size(); ++s) {
      // The clips differ in length as well as size: the 16-frame one has its last frame at i = 15,
      // the 24-frame one at i = 23. A session that has run out of frames stays open and unfinished
      // while the others go on.
      if (i < clips[s].frames.size()) {
        EXPECT_EQ(hosts[s]->Encode(clips[s].frames[i], static_cast<int64_t>(i)), NORV_OK);
      }
    }
    if (i < defaultClip.frames.size()) {
      EXPECT_EQ(first.Encode(defaultClip.frames[i]), NORV_OK);
    }
  }
  // The default session ends first, while the three others are still open with their ends not yet
  // told, so its closing must leave them working.
  first.Finish();
  EXPECT_EQ(first.Close(), NORV_OK);
  EXPECT_TRUE(DecodesBitExact(first.Stream(), defaultClip.Raw(), "at_once_default"));
  for (size_t s = 0; s < hosts.size(); ++s) {
    SCOPED_TRACE("session " + std::to_string(s));
    EXPECT_EQ(hosts[s]->Finish(), NORV_END_OF_STREAM);
    ExpectFactsHold(*hosts[s], clips[s], "at_once_" + std::to_string(s));
    EXPECT_EQ(hosts[s]->Close(), NORV_OK);
  }
  // Each further session's lines say whose they are; the default's are as
  // they always were.
  const std::vector<LogEntry> log = ReadLogFile();
  int prefixed = 0;
  for (const LogEntry& e : log) {
    // Searching backwards from position 0 can match only at position 0, so this tests for a
    // prefix.
    if (e.text.rfind("session ", 0) == 0) ++prefixed;
  }
  EXPECT_GT(prefixed, 0);
  // Four sessions were closed by now; a further session logging its close without the prefix would
  // raise this count.
  EXPECT_EQ(CountLogLines(log, "DEBUG", "Entry of NORVClose"), 1) << "the default session's close, unprefixed";
}

TEST_F(SecondInterface, ARefusedInstanceFailsTheOpeningWhileTheOthersGoOn) {
  ScopedBehaviour behaviour("instances=2");
  TruncateLogFile();
  const Clip clip = MovingPattern(96, 64, 20);
  // The behaviour allows two instances, so a and b take both and c is the one refused.
  SecondHost a(ops_), b(ops_), c(ops_);
  ASSERT_EQ(a.Open(SettingsFor(clip, false)), NORV_OK);
  ASSERT_EQ(b.Open(SettingsFor(clip, false)), NORV_OK);
  EXPECT_EQ(c.Open(SettingsFor(clip, false)), NORV_FAILED);
  EXPECT_EQ(c.session(), nullptr);
  bool named = false;
  for (const LogEntry& e : ReadLogFile()) {
    if (e.level == "ERROR" && e.text.find("8007000E") != std::string::npos) named = true;
  }
  EXPECT_TRUE(named) << "the filter's HRESULT is in the line";
  a.EncodeAll(clip.frames);
  b.EncodeAll(clip.frames);
  ExpectFactsHold(a, clip, "refused_a");
  ExpectFactsHold(b, clip, "refused_b");
  // b stays open, so the instances in use go from two to one and c's second opening takes the free
  // place. The same SecondHost can thus be opened after a failed opening.
  EXPECT_EQ(a.Close(), NORV_OK);
  // A closed session's instance is free again.
  ASSERT_EQ(c.Open(SettingsFor(clip, false)), NORV_OK);
  c.EncodeAll(clip.frames);
  ExpectFactsHold(c, clip, "refused_c");
}

TEST_F(SecondInterface, EachAnswerSaysWhatTheHostDoesNext) {
  // The table: null, too small, and an older host's shorter one.
  EXPECT_EQ(library_.createEncoder2(nullptr), NORV_BAD_ARGUMENT);
  EncoderOps2 tiny{};
  tiny.size = sizeof(uint32_t);
  EXPECT_EQ(library_.createEncoder2(&tiny), NORV_BAD_ARGUMENT);
  // Zeroed first, so a getParameterSets that is still null below shows that the library did not
  // write there.
  EncoderOps2 older{};
  // The offset of receive plus its own size is where a table ending with receive would end.
  older.size = offsetof(EncoderOps2, receive) + sizeof older.receive;
  EXPECT_EQ(library_.createEncoder2(&older), NORV_OK);
  EXPECT_EQ(older.size, offsetof(EncoderOps2, receive) + sizeof older.receive);
  EXPECT_NE(older.receive, nullptr);
  EXPECT_EQ(older.getParameterSets, nullptr) << "nothing past the host's size is written";

  const Clip clip = MovingPattern(96, 64, 6);
  const EncoderParams params = SettingsFor(clip, false);
  // Starts null and is checked after the refused openings: a refusal must not leave a handle
  // behind.
  NorvSession* none = nullptr;
  EXPECT_EQ(ops_.open(nullptr, &params, nullptr), NORV_BAD_ARGUMENT);
  EXPECT_EQ(ops_.open(&none, nullptr, nullptr), NORV_BAD_ARGUMENT);
  NorvOpenOptions badFormat{sizeof badFormat, 7, 0};
  EXPECT_EQ(ops_.open(&none, &params, &badFormat), NORV_BAD_ARGUMENT);
  EXPECT_EQ(none, nullptr);

  SecondHost host(ops_);
  ASSERT_EQ(host.Open(params), NORV_OK);
  // Kept separately, because the raw calls below go on using this handle after the host has closed
  // its session.
  NorvSession* s = host.session();
  NorvFrameFacts facts{};
  // The caller states the record's size before each use; a record that claims 8 bytes is refused
  // further down.
  facts.size = sizeof facts;
  uint8_t buffer[16];
  EXPECT_EQ(ops_.receive(s, buffer, sizeof buffer, &facts), NORV_AGAIN) << "nothing yet";
  const Bytes& frame = clip.frames[0];
  const uint32_t length = static_cast<uint32_t>(frame.size());
  // A 96 x 64 I420 frame is 96 * 64 * 3 / 2 = 9216 bytes; both 9215 and 9217 are refused.
  EXPECT_EQ(ops_.encode(s, frame.data(), length - 1, 0), NORV_BAD_ARGUMENT) << "short";
  EXPECT_EQ(ops_.encode(s, frame.data(), length + 1, 0), NORV_BAD_ARGUMENT) << "long";
  EXPECT_EQ(ops_.encode(nullptr, frame.data(), length, 0), NORV_BAD_ARGUMENT);
  // The pointer leads to readable memory that is no session, so a check for null alone would not
  // catch it.
  EXPECT_EQ(ops_.encode(reinterpret_cast<NorvSession*>(&facts), frame.data(), length, 0), NORV_BAD_ARGUMENT)
      << "a handle the library never gave";
  EXPECT_EQ(host.Encode(frame, 10), NORV_OK);
  // Equal times are refused too: they must rise strictly. The refused call takes no frame, so the
  // remaining five follow at 11 to 15.
  EXPECT_EQ(ops_.encode(s, frame.data(), length, 10), NORV_BAD_ARGUMENT) << "a time not after the last";
  for (size_t i = 1; i < clip.frames.size(); ++i) EXPECT_EQ(host.Encode(clip.frames[i], 10 + i), NORV_OK);
  // Null data of length 0 marks the end of the stream. Its time of 0 lies before the last frame's
  // 15 and is still accepted, so the order of times does not apply to it.
  EXPECT_EQ(ops_.encode(s, nullptr, 0, 0), NORV_OK);
  // 99 would be a valid next time, so the answer comes from the ended stream and not from the
  // time.
  EXPECT_EQ(ops_.encode(s, frame.data(), length, 99), NORV_END_OF_STREAM);

  // A buffer too small says how much it needs and keeps the unit.
  NorvFrameFacts small{};
  small.size = sizeof small;
  int32_t result = NORV_AGAIN;
  // Encoding runs on beside the host, so the first answers may be AGAIN; the loop waits a
  // millisecond between tries and gives up after 2000.
  for (int tries = 0; tries < 2000 && result == NORV_AGAIN; ++tries) {
    result = ops_.receive(s, buffer, 1, &small);
    if (result == NORV_AGAIN) Sleep(1);
  }
  // host.Encode already collects what is ready, so units may be out by now and the answer may
  // differ, for instance the end of the stream. The size is judged only when the host holds no
  // unit yet.
  if (host.units().empty()) {
    ASSERT_EQ(result, NORV_BUFFER_TOO_SMALL);
    EXPECT_GT(small.length, 1u);
  }
  NorvFrameFacts older_facts{};
  older_facts.size = 8;
  EXPECT_EQ(ops_.receive(s, buffer, sizeof buffer, &older_facts), NORV_BAD_ARGUMENT) << "a record too small";
  EXPECT_EQ(host.Finish(), NORV_END_OF_STREAM);
  // One unit for each of the six frames; had the one-byte receive dropped its unit, there would be
  // five.
  EXPECT_EQ(host.units().size(), clip.frames.size()) << "the unit too large for the buffer stayed";
  EXPECT_EQ(ops_.receive(s, buffer, sizeof buffer, &facts), NORV_END_OF_STREAM);
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_EQ(ops_.close(s), NORV_BAD_ARGUMENT) << "a closed handle";
  // Nor does it name a session opened after it, wherever that one lies.
  std::vector<NorvSession*> handles{s};
  // Each session is closed before the next one opens, so its memory may be used again. The new
  // handle must still differ from all earlier ones, and the old s must not reach the session now
  // open.
  for (int i = 0; i < 4; ++i) {
    SecondHost next(ops_);
    ASSERT_EQ(next.Open(params), NORV_OK);
    EXPECT_EQ(std::count(handles.begin(), handles.end(), next.session()), 0) << "a handle given twice";
    EXPECT_EQ(ops_.encode(s, frame.data(), length, 0), NORV_BAD_ARGUMENT) << "a closed handle";
    handles.push_back(next.session());
    EXPECT_EQ(next.Close(), NORV_OK);
  }
}

TEST_F(SecondInterface, SessionFactsAndParameterSetsInBothForms) {
  const Clip clip = MovingPattern(176, 144, 14);
  EncoderParams params = SettingsWithB(clip, 2, 25);
  params.Flags = NORV_FLAG_GLOBAL_HEADER;
  SecondHost host(ops_);
  ASSERT_EQ(host.Open(params), NORV_OK);
  uint32_t length = 0;
  uint8_t probe = 0;
  // With global headers the opening primes the encoder until the sets are known.
  ASSERT_EQ(ops_.getParameterSets(host.session(), NORV_SETS_ANNEX_B, &probe, 0, &length), NORV_BUFFER_TOO_SMALL);
  Bytes annexB(length);
  ASSERT_EQ(ops_.getParameterSets(host.session(), NORV_SETS_ANNEX_B, annexB.data(), length, &length), NORV_OK);
  ASSERT_EQ(ops_.getParameterSets(host.session(), NORV_SETS_AVCC, &probe, 0, &length), NORV_BUFFER_TOO_SMALL);
  Bytes avcc(length);
  ASSERT_EQ(ops_.getParameterSets(host.session(), NORV_SETS_AVCC, avcc.data(), length, &length), NORV_OK);
  host.EncodeAll(clip.frames);
  ASSERT_FALSE(host.units().empty());
  const Bytes& first = host.units()[0].data;
  EXPECT_TRUE(std::equal(annexB.begin(), annexB.end(), first.begin())) << "the first unit brings the same sets";

  // ffmpeg's own avcC of the stream.
  ASSERT_TRUE(WriteBinaryFile("facts.h264", host.Stream()));
  // Copying the stream without encoding it again makes ffmpeg build the avcC from this stream's
  // own SPS and PPS, an independent record to compare with.
  ASSERT_EQ(RunHostCommand("ffmpeg -nostdin -v error -y -f h264 -i facts.h264 -c copy -f mp4 facts.mp4"), 0);
  const Bytes mp4 = ReadBytes("facts.mp4");
  const uint8_t tag[] = {'a', 'v', 'c', 'C'};
  auto at = std::search(mp4.begin(), mp4.end(), std::begin(tag), std::end(tag));
  ASSERT_NE(at, mp4.end());
  // An MP4 box starts with a four-byte big-endian size and then its four-letter type, so the box
  // begins 4 bytes before the tag and its content 8 bytes after that start. The size counts those
  // 8 bytes too: a size of 45 leaves 37 bytes of content.
  const size_t box = static_cast<size_t>(at - mp4.begin()) - 4;
  const size_t boxSize =
      (size_t{mp4[box]} << 24) | (size_t{mp4[box + 1]} << 16) | (size_t{mp4[box + 2]} << 8) | mp4[box + 3];
  // ffmpeg keeps the zero of a four-byte start code at the end of the unit
  // before it; H.264 gives that byte to the start code.
  EXPECT_EQ(UnitsOfRecord(avcc), UnitsOfRecord(Bytes(mp4.begin() + static_cast<long>(box + 8),
                                                     mp4.begin() + static_cast<long>(box + boxSize))));
  // Guards the five-byte slice below and the reads of avcc[1] to avcc[3] further on.
  ASSERT_GE(avcc.size(), 6u);
  EXPECT_EQ(Bytes(avcc.begin(), avcc.begin() + 5),
            Bytes(mp4.begin() + static_cast<long>(box + 8), mp4.begin() + static_cast<long>(box + 13)));

  NorvSessionFacts facts{};
  facts.size = sizeof facts;
  ASSERT_EQ(ops_.getSessionFacts(host.session(), &facts), NORV_OK);
  EXPECT_EQ(facts.inputFormat, static_cast<uint32_t>(NORV_FORMAT_I420));
  // The record keeps the settings as given, gop_size 25 included, next to those in use, where it
  // is 0.
  EXPECT_EQ(std::memcmp(&facts.asked, &params, sizeof params), 0);
  EXPECT_EQ(facts.used.gop_size, 0) << "25 is not on the page: its default entry";
  EXPECT_EQ(facts.used.max_b_frames, 2);
  EXPECT_EQ(facts.profile, avcc[1]);
  EXPECT_EQ(facts.constraints, avcc[2]);
  EXPECT_EQ(facts.level, avcc[3]);
  EXPECT_EQ(facts.width, 176);
  EXPECT_EQ(facts.height, 144);
  EXPECT_GT(facts.reorderDelay, 0);
  EXPECT_EQ(facts.framesIn, clip.frames.size());
  EXPECT_EQ(facts.framesOut, clip.frames.size());
  EXPECT_EQ(facts.framesLost, 0u);
  EXPECT_STREQ(facts.lastError,
               "the GOP size 25 is not one the page offers (0, 12, 15, 50 or 60), the entry for 0 is used");
  // Comes after the check of the GOP message because a refused call replaces lastError. The facts
  // are then fetched again to see the new text.
  EXPECT_EQ(ops_.getParameterSets(host.session(), 9, avcc.data(), length, &length), NORV_BAD_ARGUMENT);
  ASSERT_EQ(ops_.getSessionFacts(host.session(), &facts), NORV_OK);
  EXPECT_STREQ(facts.lastError, "getParameterSets refused: the kind 9 is neither Annex B (0) nor avcC (1)");

  // A host of an older header gets what fits of the record.
  NorvSessionFacts older{};
  older.size = offsetof(NorvSessionFacts, profile);
  // A marker no avcC profile byte can equal. The stated size ends just before this field, so -5
  // must survive the call, while used, which lies earlier in the record, is filled.
  older.profile = -5;
  ASSERT_EQ(ops_.getSessionFacts(host.session(), &older), NORV_OK);
  EXPECT_EQ(older.used.max_b_frames, 2);
  EXPECT_EQ(older.profile, -5);
  EXPECT_EQ(host.Close(), NORV_OK);
}

// NV12 and YV12 as I420 after the copy into the channel: the pictures come
// out as the I420 frames they hold.
TEST_F(SecondInterface, Nv12AndYv12FramesComeOutAsTheirPictures) {
  // Neither side is a multiple of 16, so the coded picture is 112 x 80 and has to be cropped back
  // to 98 x 66.
  const Clip clip = MovingPattern(98, 66, 12);
  const size_t luma = 98 * 66, chroma = 49 * 33;
  for (uint32_t format : {uint32_t{NORV_FORMAT_NV12}, uint32_t{NORV_FORMAT_YV12}}) {
    SCOPED_TRACE(format);
    std::vector<Bytes> frames;
    for (const Bytes& i420 : clip.frames) {
      Bytes f(i420.begin(), i420.begin() + static_cast<long>(luma));
      const uint8_t* u = i420.data() + luma;
      const uint8_t* v = u + chroma;
      // NV12 interleaves the chroma as U, V pairs after the luma; YV12 keeps separate planes but
      // puts V before U. The luma is the same in all three formats.
      if (format == NORV_FORMAT_NV12) {
        for (size_t i = 0; i < chroma; ++i) {
          f.push_back(u[i]);
          f.push_back(v[i]);
        }
      } else {
        f.insert(f.end(), v, v + chroma);
        f.insert(f.end(), u, u + chroma);
      }
      frames.push_back(f);
    }
    SecondHost host(ops_);
    ASSERT_EQ(host.Open(SettingsFor(clip, false), format), NORV_OK);
    host.EncodeAll(frames);
    // Judged against the I420 clip, not the frames handed over, so swapped or misplaced chroma
    // would show as a difference.
    ExpectFactsHold(host, clip, "format_" + std::to_string(format));
    NorvSessionFacts facts{};
    facts.size = sizeof facts;
    ASSERT_EQ(ops_.getSessionFacts(host.session(), &facts), NORV_OK);
    EXPECT_EQ(facts.inputFormat, format);
    EXPECT_EQ(host.Close(), NORV_OK);
  }
}

TEST_F(SecondInterface, LostFramesAreToldOnceAndCounted) {
  // Pictures count from 0, so the encoder stops at the ninth: 0 to 7 come out, 8 and 9 are
  // accepted and never finished. This gives the 8 units and 2 lost frames below.
  ScopedBehaviour behaviour("stall-at=8");
  const Clip clip = MovingPattern(96, 64, 10);
  SecondHost host(ops_);
  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  for (size_t i = 0; i < clip.frames.size(); ++i)
    EXPECT_EQ(host.Encode(clip.frames[i], static_cast<int64_t>(i)), NORV_OK);
  EXPECT_EQ(host.Finish(), NORV_END_OF_STREAM);
  // Exactly one LOST for both frames together; after it the stream still runs to END_OF_STREAM, as
  // Finish has just returned.
  EXPECT_EQ(host.receiveFaults(), std::vector<int32_t>{NORV_LOST});
  EXPECT_EQ(host.units().size(), 8u);
  NorvSessionFacts facts{};
  facts.size = sizeof facts;
  ASSERT_EQ(ops_.getSessionFacts(host.session(), &facts), NORV_OK);
  EXPECT_EQ(facts.framesLost, 2u);
  EXPECT_STREQ(facts.lastError, "2 accepted frames were lost: the encoder did not finish the stream within 2000 ms");
  EXPECT_EQ(host.Close(), NORV_OK) << "the loss was told already";
}

}  // namespace

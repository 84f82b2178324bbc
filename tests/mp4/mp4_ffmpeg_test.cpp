// Real encoders' streams (libx264 without B-frames, with a B-pyramid, 16
// B-frames, an open GOP, weighted prediction, delimiters and four slices;
// openh264 with new parameter sets at every IDR and with temporal layers),
// written to MP4 one access unit at a time with times from the stream's own
// order, as a host would from the frame facts: the presentation time from
// the picture's place in output order, the decoding time from its place in
// decoding order less the stream's reorder delay. ffprobe must find every
// packet's times and key flag as given and the track as described, and
// ffmpeg must decode the file to exactly the pictures of the stream itself,
// starting at time 0. Where ffmpeg reads past the file, the file's own
// tables are read: its key flags are the file's key samples or what its
// parser finds a key (an open GOP's I picture with a recovery point), its
// packet durations come from the stream's timing when it states one, and it
// takes composition offsets as signed in either version of their table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/h264/access_units.h"
#include "common/h264/decoder_configuration.h"
#include "common/h264/nal_types.h"
#include "common/h264/parameter_sets.h"
#include "common/h264/picture_order.h"
#include "common/h264/start_codes.h"
#include "tests/mp4/box_reading.h"
#include "tools/mp4/byte_sink.h"
#include "tools/mp4/mp4_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kStreams = "testrun/syntax_streams/";
const std::string kOut = "testrun/mp4/";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// How the host derives decoding times.
enum class DecodeTimes {
  AfterDelay,  // (decode index - reorder delay) * duration: never after the presentation
  AtIndex,     // decode index * duration: a B-picture's comes after its presentation
};

struct Shape {
  const char* stream;
  DecodeTimes decodeTimes;
  uint32_t timescale;
  uint32_t duration;
  uint32_t aspectNum;
  uint32_t aspectDen;
};

struct Given {
  h264::ByteSpan bytes;
  int64_t pts;
  int64_t dts;
  bool key;
};

struct Analysed {
  std::vector<Given> units;  // in decoding order
  Bytes firstUnit;           // the first access unit, whose sets the session would report
  h264::SequenceFields sequence;
};

// Each access unit's place in output order by its first slice's picture
// order count, as the library's frame facts will give it.
Analysed Analyse(const Bytes& stream, const Shape& shape) {
  Analysed result;
  std::vector<h264::ByteSpan> spans = h264::CutAccessUnits(stream.data(), stream.size());
  h264::ParameterSetTable sets;
  h264::PictureOrderCounter counter;
  std::unique_ptr<h264::DisplayOrder> display;
  std::vector<h264::DisplayOrder::Placed> placed;
  for (const h264::ByteSpan& au : spans) {
    Given given{au, 0, 0, false};
    bool counted = false;
    h264::NalUnitReader reader(stream.data() + au.begin, au.end - au.begin);
    for (h264::NalUnitSpan nal; reader.Next(nal);) {
      const uint8_t* unit = stream.data() + au.begin + nal.header;
      const size_t size = nal.end - nal.header;
      sets.Take(unit, size);
      const int type = h264::NalTypeOf(unit[0]);
      if (type == h264::kNalIdrSlice) given.key = true;
      if (counted || h264::RoleOfType(type) != h264::NalRole::Slice) continue;
      const h264::SliceHeader slice = h264::ParseSliceHeader(unit, size, sets);
      const h264::PictureFields* picture = sets.Picture(slice.ppsId);
      if (picture == nullptr) continue;
      const h264::SequenceFields& sequence = *sets.SequenceOf(*picture);
      if (!display) {
        result.sequence = sequence;
        display = std::make_unique<h264::DisplayOrder>(sequence.maxNumReorderFrames);
      }
      display->Take(counter.Next(slice, sequence), placed);
      counted = true;
    }
    if (counted) result.units.push_back(given);
  }
  if (display) display->Flush(placed);
  EXPECT_EQ(placed.size(), result.units.size());
  const int64_t delay = std::max(0, result.sequence.maxNumReorderFrames);
  for (const h264::DisplayOrder::Placed& p : placed) {
    Given& given = result.units[p.decodeIndex];
    given.pts = static_cast<int64_t>(p.displayIndex) * shape.duration;
    const int64_t decodeSlot = static_cast<int64_t>(p.decodeIndex);
    given.dts = (shape.decodeTimes == DecodeTimes::AfterDelay ? decodeSlot - delay : decodeSlot) * shape.duration;
  }
  if (!spans.empty()) result.firstUnit.assign(stream.begin() + spans[0].begin, stream.begin() + spans[0].end);
  return result;
}

mp4::WriteStatus WriteMp4(const std::string& path, const Bytes& stream, const Analysed& analysed, const Shape& shape) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return mp4::WriteStatus::SinkFailed;
  mp4::StdioSink sink(file.get());
  mp4::Mp4Writer writer(sink);
  mp4::VideoTrack track;
  track.decoderConfiguration = h264::BuildDecoderConfiguration(analysed.firstUnit.data(), analysed.firstUnit.size());
  track.width = analysed.sequence.width;
  track.height = analysed.sequence.height;
  track.timescale = shape.timescale;
  track.aspectNum = shape.aspectNum;
  track.aspectDen = shape.aspectDen;
  mp4::WriteStatus status = writer.Begin(track);
  for (const Given& unit : analysed.units) {
    if (status != mp4::WriteStatus::Ok) return status;
    status = writer.Add(mp4::AccessUnit{stream.data() + unit.bytes.begin, unit.bytes.end - unit.bytes.begin, unit.pts,
                                        unit.dts, shape.duration, unit.key});
  }
  return status == mp4::WriteStatus::Ok ? writer.Finish() : status;
}

std::map<std::string, std::string> StreamFacts(const std::string& path) {
  std::map<std::string, std::string> facts;
  for (const std::string& line : Lines(
           RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                      "stream=codec_name,is_avc,width,height,nb_frames,sample_aspect_ratio,duration -of default=nw=1 " +
                      path))) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) facts[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return facts;
}

// The runs of (count, value) of a sample table, and the table's version.
struct Runs {
  uint32_t version = 0;
  std::vector<std::pair<uint32_t, uint32_t>> runs;
};

Runs ReadRuns(const Bytes& file, const std::string& table) {
  Runs result;
  const BoxSpan box = FindBox(file, "moov/trak/mdia/minf/stbl/" + table);
  if (!box.found) return result;
  result.version = ReadU32(file, box.begin) >> 24;
  const uint32_t entries = ReadU32(file, box.begin + 4);
  for (uint32_t i = 0; i < entries && box.begin + 16 + 8 * size_t{i} <= box.end; ++i) {
    result.runs.emplace_back(ReadU32(file, box.begin + 8 + 8 * i), ReadU32(file, box.begin + 12 + 8 * i));
  }
  return result;
}

std::string Packet(int64_t pts, int64_t dts, int64_t duration, bool key) {
  return std::to_string(pts) + "," + std::to_string(dts) + "," + std::to_string(duration) + "," + (key ? "K_" : "__");
}

Bytes Decode(const std::string& input, const std::string& output) {
  RunCommand("ffmpeg -nostdin -v error " + input + " -f rawvideo -pix_fmt yuv420p -y " + output);
  return ReadFile(output);
}

// The packets in decoding order, with the times given. A reader starts the
// presentation at 0; where a dts came after its pts, the file brings every
// dts forward by the most it did. The file's own key samples are the IDRs.
void ExpectPackets(const std::string& mp4, const Bytes& file, const std::string& source, const Analysed& analysed,
                   const Shape& shape) {
  int64_t shift = 0;
  for (const Given& unit : analysed.units) shift = std::max(shift, unit.dts - unit.pts);
  if (shape.decodeTimes == DecodeTimes::AtIndex) EXPECT_GT(shift, 0);
  const std::vector<std::string> parserKeys =
      Lines(RunCommand("ffprobe -v error -show_entries packet=flags -of csv=p=0 -f h264 " + source));
  ASSERT_EQ(parserKeys.size(), analysed.units.size());
  std::vector<std::string> expected;
  std::vector<uint32_t> keySamples;
  for (size_t i = 0; i < analysed.units.size(); ++i) {
    const Given& unit = analysed.units[i];
    const bool parserKey = parserKeys[i][0] == 'K';
    expected.push_back(Packet(unit.pts, unit.dts - shift, shape.duration, unit.key || parserKey));
    if (unit.key) keySamples.push_back(static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(Lines(RunCommand("ffprobe -v error -show_entries packet=pts,dts,duration,flags -of csv=p=0 " + mp4)),
            expected);

  const BoxSpan stss = FindBox(file, "moov/trak/mdia/minf/stbl/stss");
  ASSERT_TRUE(stss.found);
  std::vector<uint32_t> written;
  for (size_t at = stss.begin + 8; at + 4 <= stss.end; at += 4) written.push_back(ReadU32(file, at));
  EXPECT_EQ(ReadU32(file, stss.begin + 4), written.size());
  EXPECT_EQ(written, keySamples);
  // The last sample lasts its duration; no composition offset is below
  // zero, for the readers that take version 0's as unsigned.
  const Runs stts = ReadRuns(file, "stts");
  ASSERT_FALSE(stts.runs.empty());
  EXPECT_EQ(stts.runs.back().second, shape.duration);
  const Runs ctts = ReadRuns(file, "ctts");
  EXPECT_EQ(ctts.version, 0u);
  for (const auto& run : ctts.runs) EXPECT_GE(static_cast<int32_t>(run.second), 0);
}

// The track as described: codec, avcC, size, length, pixel aspect. ffmpeg
// takes the aspect from the pixel aspect box or from the track's display
// width, so both are read as well.
void ExpectTrack(const std::string& mp4, const Bytes& file, const Analysed& analysed, const Shape& shape) {
  std::map<std::string, std::string> facts = StreamFacts(mp4);
  EXPECT_EQ(facts["codec_name"], "h264");
  EXPECT_EQ(facts["is_avc"], "true");
  EXPECT_EQ(facts["width"], std::to_string(analysed.sequence.width));
  EXPECT_EQ(facts["height"], std::to_string(analysed.sequence.height));
  EXPECT_EQ(facts["nb_frames"], std::to_string(analysed.units.size()));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", double(analysed.units.size()) * shape.duration / shape.timescale);
  EXPECT_EQ(facts["duration"], seconds);

  const BoxSpan tkhd = FindBox(file, "moov/trak/tkhd");
  ASSERT_TRUE(tkhd.found);
  const uint64_t displayWidth =
      (uint64_t{analysed.sequence.width} << 16) * std::max(shape.aspectNum, 1u) / std::max(shape.aspectDen, 1u);
  EXPECT_EQ(ReadU32(file, tkhd.end - 8), displayWidth);
  EXPECT_EQ(ReadU32(file, tkhd.end - 4), analysed.sequence.height << 16);
  const BoxSpan pasp = FindBox(file, "moov/trak/mdia/minf/stbl/stsd/avc1/pasp");
  ASSERT_EQ(pasp.found, shape.aspectNum != 0);
  if (!pasp.found) return;
  EXPECT_EQ(facts["sample_aspect_ratio"], std::to_string(shape.aspectNum) + ":" + std::to_string(shape.aspectDen));
  EXPECT_EQ(ReadU32(file, pasp.begin), shape.aspectNum);
  EXPECT_EQ(ReadU32(file, pasp.begin + 4), shape.aspectDen);
}

// The pictures in presentation order, the first at 0 and each one duration
// on, decoded to exactly those of the stream itself.
void ExpectPictures(const std::string& mp4, const std::string& source, const std::string& name,
                    const Analysed& analysed, const Shape& shape) {
  std::vector<std::string> framePts;
  for (size_t i = 0; i < analysed.units.size(); ++i) framePts.push_back(std::to_string(int64_t(i) * shape.duration));
  EXPECT_EQ(Lines(RunCommand("ffprobe -v error -show_entries frame=pts -of default=nw=1:nk=1 " + mp4)), framePts);

  const Bytes fromSource = Decode("-f h264 -i " + source, kOut + name + ".source.yuv");
  const Bytes fromMp4 = Decode("-i " + mp4, kOut + name + ".mp4.yuv");
  EXPECT_EQ(fromSource.size(), analysed.units.size() * analysed.sequence.width * analysed.sequence.height * 3 / 2);
  EXPECT_TRUE(fromMp4 == fromSource) << "the MP4 decodes to other pictures than its stream";
}

TEST(Mp4ThroughFfmpeg, PacketsTrackAndPicturesAreTheStreamsOwn) {
  const Shape shapes[] = {
      {"x264_no_b", DecodeTimes::AfterDelay, 90000, 3600, 0, 0},
      {"x264_bpyramid", DecodeTimes::AfterDelay, 90000, 3600, 0, 0},
      {"x264_bpyramid", DecodeTimes::AtIndex, 90000, 3600, 0, 0},
      {"x264_bframes16", DecodeTimes::AfterDelay, 25, 1, 0, 0},
      {"x264_open_gop", DecodeTimes::AfterDelay, 12800, 512, 0, 0},
      {"x264_weighted_cabac", DecodeTimes::AfterDelay, 90000, 3600, 16, 11},
      {"x264_delimiters_slices", DecodeTimes::AfterDelay, 1000, 40, 0, 0},
      {"openh264_default", DecodeTimes::AfterDelay, 90000, 3600, 0, 0},
      {"openh264_temporal2", DecodeTimes::AfterDelay, 90000, 3600, 0, 0},
  };
  std::filesystem::create_directories(kOut);
  for (const Shape& shape : shapes) {
    const std::string name =
        std::string(shape.stream) + (shape.decodeTimes == DecodeTimes::AtIndex ? "_dts_at_index" : "");
    SCOPED_TRACE(name);
    const std::string source = kStreams + shape.stream + ".h264";
    const std::string mp4 = kOut + name + ".mp4";
    const Bytes stream = ReadFile(source);
    ASSERT_FALSE(stream.empty());
    const Analysed analysed = Analyse(stream, shape);
    ASSERT_EQ(analysed.units.size(), 60u);
    ASSERT_EQ(WriteMp4(mp4, stream, analysed, shape), mp4::WriteStatus::Ok);
    const Bytes file = ReadFile(mp4);
    ExpectPackets(mp4, file, source, analysed, shape);
    ExpectTrack(mp4, file, analysed, shape);
    ExpectPictures(mp4, source, name, analysed, shape);
  }
}

}  // namespace

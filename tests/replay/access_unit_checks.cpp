/*
 * Splits received frames and reference access units into NAL units and compares them position by
 * position, carrying the last seen parameter sets from one access unit to the next. A second check
 * compares pictures: it writes the joined frames to disk, has ffmpeg decode them, and matches
 * messages and pixels against a recorded stream. Both stop at the first difference and return it
 * as a gtest failure.
 */
#include "tests/replay/access_unit_checks.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "common/h264/nal_types.h"
#include "tests/support/host_command.h"

// Order is kept, so two filtered lists are equal only if the same units come in the same sequence.
std::vector<Unit> Only(const std::vector<Unit>& units, bool sets) {
  std::vector<Unit> kept;
  for (const Unit& u : units) {
    if (IsParameterSet(u) == sets) kept.push_back(u);
  }
  return kept;
}

bool HasIdrSlice(const std::vector<Unit>& units) {
  return std::any_of(units.begin(), units.end(), [](const Unit& u) { return u.type == h264::kNalIdrSlice; });
}

std::string Describe(const std::vector<Unit>& units) {
  std::string text;
  for (const Unit& u : units) text += std::to_string(u.type) + " ";
  return text;
}

testing::AssertionResult FramesAreTheAccessUnits(const std::vector<DeliveredFrame>& frames,
                                                 const std::vector<Bytes>& truth, bool globalHeaders) {
  std::vector<Unit> latest;
  for (size_t i = 0; i < std::min(frames.size(), truth.size()); ++i) {
    const std::vector<Unit> unit = UnitsOf(truth[i]);
    const std::vector<Unit> frame = UnitsOf(frames[i].data);
    std::vector<Unit> sets = Only(unit, true);
    // With global headers an IDR that lacks sets must arrive without any: sets stays empty, and
    // hasHeader must then be 0.
    if (sets.empty() && HasIdrSlice(unit) && !globalHeaders) sets = latest;
    for (const Unit& s : Only(unit, true)) {
      // Keeps at most one unit per type in latest, the newer replacing the older. If {7, 8} meets
      // a lone 7 it becomes {8, 7}, and the sort below restores {7, 8}, the order in which a
      // repeated header is expected.
      auto same = std::find_if(latest.begin(), latest.end(), [&s](const Unit& l) { return l.type == s.type; });
      if (same != latest.end()) latest.erase(same);
      latest.push_back(s);
    }
    std::sort(latest.begin(), latest.end(), [](const Unit& a, const Unit& b) { return a.type < b.type; });
    if (Only(frame, false) != Only(unit, false)) {
      return testing::AssertionFailure() << "frame " << i << " holds units " << Describe(frame) << "for "
                                         << Describe(unit);
    }
    if (Only(frame, true) != sets || frames[i].hasHeader != (sets.empty() ? 0 : 1)) {
      return testing::AssertionFailure() << "frame " << i << " (" << Describe(frame) << ", hasHeader "
                                         << frames[i].hasHeader << ") should have the header " << Describe(sets);
    }
    const size_t lead = !frame.empty() && frame[0].type == h264::kNalDelimiter ? 1 : 0;
    for (size_t k = 0; k < sets.size(); ++k) {
      // The index stays in range because the check above has shown that frame holds as many
      // parameter sets as sets does, besides any delimiter.
      if (frame[lead + k].type != sets[k].type)
        return testing::AssertionFailure() << "frame " << i << "'s header is not in front: " << Describe(frame);
    }
  }
  // Compared last, so a difference within the shared length is reported with its frame number
  // first.
  if (frames.size() != truth.size())
    return testing::AssertionFailure() << frames.size() << " frames for " << truth.size() << " access units";
  return testing::AssertionSuccess();
}

// ffmpeg's decoding of FILE.h264 into FILE.yuv: its exit code, and what it
// said, with the addresses of its contexts left out and every number as #
// (the sizes it names count the start codes, of three or four bytes).
int DecodeWithFfmpeg(const std::string& file, std::string& said) {
  const int code = RunHostCommand("/usr/bin/ffmpeg -nostdin -y -v error -f h264 -i '" + file +
                                  ".h264' -f rawvideo -pix_fmt yuv420p '" + file + ".yuv' > '" + file + ".txt' 2>&1");
  said.clear();
  const std::string text = ReadTextFile(file + ".txt");
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 5, " @ 0x") == 0) {
      // Stops one short of the bracket, so that the loop's increment lands on it and it is kept;
      // without a bracket the rest of the text is dropped. "[h264 @ 0x5f0] size 1234" becomes
      // "[h#] size #".
      at = std::min(text.find(']', at), text.size()) - 1;
    } else if (std::isdigit(static_cast<unsigned char>(text[at]))) {
      if (said.empty() || said.back() != '#') said += '#';
    } else {
      said += text[at];
    }
  }
  return code;
}

// The frames joined decode to the original's pictures, ffmpeg saying what it
// says of the original.
testing::AssertionResult DecodesAsTheOriginal(const Bytes& whole, const RealStream& stream, const std::string& name) {
  if (!WriteBinaryFile(name + ".h264", whole)) return testing::AssertionFailure() << "cannot write " << name;
  std::string said, saidOfOriginal;
  const int code = DecodeWithFfmpeg(name, said);
  const std::string original = name + "-original";
  if (!WriteBinaryFile(original + ".h264", ReadBinaryFile(StreamFile(stream, "h264"))))
    return testing::AssertionFailure() << "cannot write " << original;
  // This run supplies only the expected messages; the expected pictures come from the stream's
  // stored decoded.yuv.
  DecodeWithFfmpeg(original, saidOfOriginal);
  if (code != 0 || said != saidOfOriginal)
    return testing::AssertionFailure() << "ffmpeg answered " << code << ": " << said
                                       << "(of the original: " << saidOfOriginal << ")";
  if (ReadBinaryFile(name + ".yuv") != ReadBinaryFile(StreamFile(stream, "decoded.yuv")))
    return testing::AssertionFailure() << "decoded pictures differ";
  return testing::AssertionSuccess();
}

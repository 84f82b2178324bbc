/*
 * Writes the NAL unit part of the stream section, as text lines and as JSON fields. Both functions
 * append to output the caller has already begun, and they read finished StreamFacts without
 * changing them.
 */
#include "tools/norvdiag/core/stream_report.h"

namespace norvdiag {

namespace {

std::string Ids(const std::vector<int>& ids) {
  std::string text;
  for (int id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
  return text.empty() ? "none" : text;
}

}  // namespace

// The index into the counts is the NAL type: 5 units of type 1 and 2 of type 7 give "1 x5, 7 x2".
std::string NalTypesPresent(const StreamFacts& s) {
  std::string text;
  for (size_t type = 0; type < s.nalTypeCounts.size(); ++type) {
    if (s.nalTypeCounts[type] == 0) continue;
    text += (text.empty() ? "" : ", ") + std::to_string(type) + " x" + std::to_string(s.nalTypeCounts[type]);
  }
  return text.empty() ? "none" : text;
}

void TextStreamUnits(const StreamFacts& s, int gopAsked, std::string& out) {
  out += "  NAL types:         " + NalTypesPresent(s) + "\n";
  out += "  prefix units:      " + std::to_string(s.prefixUnits) + "\n";
  out += "  SPS ids:           " + Ids(s.spsIds) + ", PPS ids: " + Ids(s.ppsIds) + "\n";
  out += "  set changes:       " + std::to_string(s.parameterSetChanges) + " (" +
         std::to_string(s.parameterSetBytesChanged) + " with other bytes under a known id)\n";
  out += "  frames by library: " + std::to_string(s.libraryFrames) + " for " + std::to_string(s.pictures) +
         " pictures, " + std::to_string(s.libraryFramesUnlike) + " unlike their access unit, " +
         std::to_string(s.delimitersNotFirst) + " delimiters behind other units\n";
  // A gap needs two IDRs; with fewer, the line is left out instead of showing a shortest gap of 0.
  if (s.idrPictures >= 2) {
    // The longest gap includes the run after the last IDR, the shortest does not: IDRs at 0 and 30
    // in 100 pictures print "30 to 70".
    out += "  IDR gaps:          " + std::to_string(s.shortestIdrGap) + " to " + std::to_string(s.longestIdrGap) +
           " pictures";
    // The remark needs a GOP that was really asked for.
    if (gopAsked > 0 && s.shortestIdrGap < gopAsked) out += " (some closer than asked: information only)";
    out += "\n";
  }
}

// The types present, each the key of its count.
void JsonStreamUnits(const StreamFacts& s, JsonWriter& json) {
  json.BeginObject("nal_types");
  for (size_t type = 0; type < s.nalTypeCounts.size(); ++type) {
    // Types that did not occur get no key, so a reader must take a missing key as 0.
    if (s.nalTypeCounts[type] != 0) json.Field(std::to_string(type).c_str(), s.nalTypeCounts[type]);
  }
  // Closes only nal_types; the fields after it belong to the object the caller opened and has to
  // close.
  json.EndObject()
      .Field("prefix_units", s.prefixUnits)
      .Field("sps_ids", s.spsIds)
      .Field("pps_ids", s.ppsIds)
      .Field("parameter_set_changes", s.parameterSetChanges)
      .Field("parameter_set_bytes_changed", s.parameterSetBytesChanged)
      .Field("idrs_with_unknown_pps", s.idrsWithUnknownPps)
      .Field("library_frames", s.libraryFrames)
      .Field("library_frames_unlike_access_units", s.libraryFramesUnlike)
      .Field("delimiters_not_first", s.delimitersNotFirst)
      .Field("shortest_idr_gap", s.shortestIdrGap)
      .Field("longest_idr_gap", s.longestIdrGap);
}

}  // namespace norvdiag

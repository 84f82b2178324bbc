// The stream facts that say what the encoder's units are, in the text and
// JSON reports: every NAL type present, prefix units, the parameter-set ids
// and their changes, and the IDR gaps.
#pragma once

#include <string>

#include "tools/norvdiag/core/json_writer.h"
#include "tools/norvdiag/core/stream_analysis.h"

namespace norvdiag {

// "1 x12, 5 x3, 7 x3" and the like: each type present with its count.
std::string NalTypesPresent(const StreamFacts& s);

void TextStreamUnits(const StreamFacts& s, int gopAsked, std::string& out);
void JsonStreamUnits(const StreamFacts& s, JsonWriter& json);

}  // namespace norvdiag

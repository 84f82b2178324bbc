// The report's parts about the system and the install: versions and paths
// of the modules, Windows, display adapters, the time of the run, the 64-bit
// bridge and which process loads what, and what NORVIsOK's answer means here.
#pragma once

#include <string>

#include "tools/norvdiag/core/diagnosis_facts.h"
#include "tools/norvdiag/core/json_writer.h"

namespace norvdiag {

void TextSystem(const Diagnosis& d, std::string& out);
void TextBridge(const Diagnosis& d, std::string& out);
void TextProbe(const Diagnosis& d, std::string& out);
void JsonSystem(const Diagnosis& d, JsonWriter& json);
void JsonBridge(const Diagnosis& d, JsonWriter& json);

}  // namespace norvdiag

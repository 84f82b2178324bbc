/*
 * Small helpers for the diagnosis data: one fills in output types known only after connecting, the
 * others word control kinds and result codes.
 */
#include "tools/norvdiag/core/diagnosis_facts.h"

#include <cstdio>

#include "encoder_page.h"

namespace norvdiag {

void AddConnectedOutputType(Diagnosis& d) {
  if (d.stream.outputType.empty()) return;
  for (PinFacts& pin : d.filter.pins) {
    // Types the probe did list are kept; just the empty lists of output pins are filled.
    if (!pin.input && pin.mediaTypes.empty()) pin.mediaTypes.push_back(d.stream.outputType);
  }
}

const char* ControlKindName(int32_t kind) {
  switch (kind) {
    case kComboBox:
    case kComboBoxAlt:
      return "combo box";
    case kPushButton:
      return "push button";
    case kTrackbar:
      return "trackbar";
    case kCheckBox:
      return "check box";
    default:
      return "unknown";
  }
}

std::string HexResult(uint32_t result) {
  char text[16];
  // Pads to eight digits, so 5 gives "0x00000005"; with the NUL that is 11 of the 16 bytes.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

}  // namespace norvdiag

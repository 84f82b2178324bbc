#include "tools/common/page_table.h"

#include "companions/encoder_page.h"

int KeyFrameChoiceIndex(int32_t interval) {
  for (int i = 0; i < kGopChoiceCount; ++i) {
    if (gopSizeChoices[i] == interval) return i;
  }
  return -1;
}

std::string KeyFrameChoicesText() {
  std::string text;
  for (int i = 0; i < kGopChoiceCount; ++i) {
    if (i > 0) text += i + 1 == kGopChoiceCount ? " or " : ", ";
    text += std::to_string(gopSizeChoices[i]);
  }
  return text;
}

const char* ControlNameOfId(int32_t controlId) {
  for (const PropertyControl& row : propertyControlTable) {
    if (row.controlId == controlId) return row.name;
  }
  return "unknown";
}

/*
 * Answers questions about the encoder page as text; for a control id, the first matching table row
 * wins.
 */
#include "tools/common/page_table.h"

#include "encoder_page.h"

std::string KeyFrameChoicesText() {
  char text[96];
  FormatGopChoices(text, sizeof text);
  return text;
}

const char* ControlNameOfId(int32_t controlId) {
  for (const PropertyControl& row : propertyControlTable) {
    if (row.controlId == controlId) return row.name;
  }
  return "unknown";
}

// What the library relies on in the encoder filter's property page: the
// dialog controls it drives, by id, with the kind of each, and the GOP
// lengths that the key-frame combo box lists. The library's automation and
// the diagnosis tool both read them from here.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum ControlKind : int32_t {
  kComboBox = 0,
  kComboBoxAlt = 1,  // driven like kComboBox
  kPushButton = 2,
  kTrackbar = 3,
  kCheckBox = 4,
};

struct PropertyControl {
  int32_t controlId;
  int32_t item;
  int32_t kind;
  // What the control is for, as reports name it beside the id.
  const char* name;
};

// Rows 0 to 18 live on the property page, 19 and 20 are the frame's OK and Apply.
constexpr int kPropertyControlCount = 21;
extern const PropertyControl propertyControlTable[kPropertyControlCount];
constexpr int32_t kOkItem = 19;
constexpr int32_t kApplyItem = 20;
// The page's own controls, the rows before OK and Apply.
constexpr int kPageControlCount = kOkItem;
// The combo boxes of the GOP length and of the B-frame count.
constexpr int32_t kGopItem = 4;
constexpr int32_t kBFramesItem = 5;

constexpr int kGopChoiceCount = 5;
extern const int32_t gopSizeChoices[kGopChoiceCount];
// The combo box's entry for a GOP length; -1 when it lists none.
int32_t GopChoiceIndex(int32_t gopSize);
// The lengths it lists, as a sentence ("0, 12, 15, 50 or 60"), into text of
// size bytes, NUL-terminated; at least 32 bytes hold it.
void FormatGopChoices(char* text, size_t size);

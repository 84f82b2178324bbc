// Fixed log texts of the property automation.
#pragma once

#include "stream/log_text.h"

namespace props_text {
constexpr NulCountedText kThreadNotCreated = "Can not create the thread to set parameters";
constexpr FormatText<int, int, int> kSetItemFormat{"set item %d to %d, ret: %d"};
constexpr FormatText<int, int, int> kSetItemTimedOutFormat{
    "set item %d to %d: the property frame did not answer within %d ms"};
// Values the page has no place for: what was asked and what the control holds.
constexpr FormatText<int, int, int> kNoEntryFormat{"set item %d to %d: the page has no such entry, it keeps entry %d"};
constexpr FormatText<int, int, int> kSliderLimitFormat{"set item %d to %d: beyond the page's slider, it holds %d"};
constexpr FormatText<int, const char*, int> kGopNotOfferedFormat{
    "the GOP size %d is not one the page offers (%s), the entry for %d is used"};
// The frame itself; these three end in the error and go out in 200-byte buffers.
constexpr Format200Text<unsigned long> kPagesNotListedFormat{
    "the encoder filter lists no property pages, its settings are not applied, the error: 0x%08lX"};
constexpr Format200Text<unsigned long> kFrameNotShownFormat{
    "the property frame cannot be shown, the encoder's settings are not applied, the error: 0x%08lX"};
constexpr Format200Text<unsigned long> kFrameApartmentFormat{
    "NORVInit failed: the property frame's thread cannot enter a single-threaded apartment, the error: 0x%08lX"};
constexpr FormatText<int> kWorkerStillLeftFormat{
    "the property worker did not end within %d ms of closing either; it holds the library until it ends"};
constexpr NulCountedText kFrameNotDriven =
    "the property frame closed before it could be filled in (no window of it was found), the encoder's settings are "
    "not applied";
constexpr FormatText<int> kWorkerLeftFormat{
    "the property worker did not end within %d ms; it is left to end on its own"};
}  // namespace props_text

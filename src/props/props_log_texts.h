// Fixed log texts of the property automation.
#pragma once

namespace props_text {
// Logged with its terminating NUL counted.
constexpr char kThreadNotCreated[] = "Can not create the thread to set parameters";
constexpr char kSetItemFormat[] = "set item %d to %d, ret: %d";
constexpr char kSetItemTimedOutFormat[] = "set item %d to %d: the property frame did not answer within %d ms";
// Values the page has no place for: what was asked and what the control holds.
constexpr char kNoEntryFormat[] = "set item %d to %d: the page has no such entry, it keeps entry %d";
constexpr char kSliderLimitFormat[] = "set item %d to %d: beyond the page's slider, it holds %d";
constexpr char kGopNotOfferedFormat[] = "the GOP size %d is not one the page offers (%s), the entry for %d is used";
// The frame itself; these three end in the error and go out in 200-byte buffers.
constexpr char kPagesNotListedFormat[] =
    "the encoder filter lists no property pages, its settings are not applied, the error: 0x%08lX";
constexpr char kFrameNotShownFormat[] =
    "the property frame cannot be shown, the encoder's settings are not applied, the error: 0x%08lX";
constexpr char kFrameApartmentFormat[] =
    "NORVInit failed: the property frame's thread cannot enter a single-threaded apartment, the error: 0x%08lX";
constexpr char kWorkerStillLeftFormat[] = "the property worker did not end within %d ms of closing either; it holds the library until it ends";
// Logged with its terminating NUL counted.
constexpr char kFrameNotDriven[] =
    "the property frame closed before it could be filled in (no window of it was found), the encoder's settings are "
    "not applied";
constexpr char kWorkerLeftFormat[] = "the property worker did not end within %d ms; it is left to end on its own";
}  // namespace props_text

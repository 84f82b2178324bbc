// Fixed log texts of the property automation.
#pragma once

namespace props_text {
// Logged with its terminating NUL counted.
constexpr char kThreadNotCreated[] = "Can not create the thread to set parameters";
constexpr char kSetItemFormat[] = "set item %d to %d, ret: %d";
constexpr char kWorkerStillLeftFormat[] = "the property worker did not end within %d ms of closing either; it holds the library until it ends";
constexpr char kWorkerLeftFormat[] = "the property worker did not end within %d ms; it is left to end on its own";
}  // namespace props_text

// Fixed log texts of the property automation.
#pragma once

namespace props_text {
// Logged with its terminating NUL counted.
constexpr char kThreadNotCreated[] = "Can not create the thread to set parameters";
constexpr char kSetItemFormat[] = "set item %d to %d, ret: %d";
}  // namespace props_text

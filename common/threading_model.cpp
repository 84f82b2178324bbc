/*
 * Maps a ThreadingModel string to its class by comparing it with each known name in turn.
 */
#include "common/threading_model.h"

#include <cctype>

namespace {

// Both strings must end together, so "Bo" does not match "Both". The casts keep negative chars out
// of tolower.
bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

ClassThreading ThreadingOfModel(const std::string& value) {
  if (SameIgnoringCase(value, "Both")) return ClassThreading::kBoth;
  if (SameIgnoringCase(value, "Apartment")) return ClassThreading::kApartment;
  if (SameIgnoringCase(value, "Free")) return ClassThreading::kFree;
  return ClassThreading::kMainOnly;
}

// Feeds arbitrary bytes to the configuration parser, whole and in chunks whose
// sizes come from the input, and checks that both readings agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "api/configuration_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;

  ConfigurationValues whole = ParseConfiguration(text, length);

  ConfigurationParser parser;
  bool reading = true;
  for (size_t at = 0; at < length && reading; at += chunk) {
    reading = parser.Feed(text + at, length - at < chunk ? length - at : chunk);
  }
  if (reading) parser.Finish();

  const ConfigurationValues& chunked = parser.values();
  if (chunked.logLevel != whole.logLevel || chunked.manualMode != whole.manualMode) std::abort();
  if (whole.logLevel < -1 || whole.logLevel > 2 || whole.manualMode < -1 || whole.manualMode > 1) std::abort();
  return 0;
}

#include "api/configuration.h"

#include <windows.h>

#include "api/configuration_parser.h"
#include "api/session.h"
#include "common/win_handles.h"
#include "pellmark.h"

namespace {
constexpr char kLogFileName[] = "norv.log";
constexpr wchar_t kConfigurationFile[] = L"norv.cfg";
}  // namespace

void ReadConfiguration(SessionCarry& carry) {
  SetLogfile(kLogFileName);
  SetLogLevel(kLogDebug);

  UniqueHandle file(CreateFileW(kConfigurationFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;

  ConfigurationParser parser(SetLogLevel);
  char chunk[512];
  DWORD got = 0;
  bool reading = true;
  while (reading && ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got != 0) {
    reading = parser.Feed(chunk, got);
  }
  if (reading) parser.Finish();

  if (parser.values().manualMode >= 0) carry.manualMode = parser.values().manualMode;
}

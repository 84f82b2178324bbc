// Where the process's one session stands, so that opening and closing can be
// called out of order without using or releasing anything twice.
#pragma once

enum class SessionPhase {
  Closed,         // nothing held (library loaded, or closed)
  Open,           // NORVInit answered 0
  FailedOpening,  // NORVInit answered 1 and may have left objects behind
};

extern SessionPhase sessionPhase;

// Releases what an opening holds, in closing order, nulling every field it
// closes or releases. Answers 1 (and releases nothing) when the graph does not stop.
int CloseSession();

/*
 * Clears the session's state in one assignment before frame counting starts.
 */
#include "api/session_state.h"

SessionState sessionState;

void ResetSessionState() {
  sessionState = SessionState{};
  StartCountingFrames();
}

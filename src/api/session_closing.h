// Closing a session: the steps that must answer, before its destructor
// releases what it owns.
#pragma once

struct Session;

// Stops the session's graph. False, after the lines that say why, when it
// does not stop: the session is then kept as it is (its frames stay for the
// host). The caller then ends the session, whose destructor releases the rest.
bool CloseSession(Session& session);

// The steps of a close that answer the host: the left property worker
// joined, the end of the stream given its bound, the graph stopped, the
// frames not collected discarded, a loss answered (lost). False when the
// graph does not stop: the session is then kept as it is.
bool AnswerClose(Session& session, bool& lost);

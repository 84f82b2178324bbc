// The process's default session, which the five operations of the host's
// table act on, and its record. The record lives from load to unload (the
// push source may keep its address, and NORVGetSPSPPS answers from it after
// a close); the session lives from the opening until the close that
// releases it, a failed opening's until the close too.
#pragma once

#include "api/session.h"

EncoderSession& DefaultRecord();
SessionCarry& DefaultCarry();

// The default session, or null when none is held.
Session* DefaultSession();
// A new default session on the default record; one must not be held already.
Session& StartDefaultSession();
// Releases the default session (its destructor), if one is held.
void EndDefaultSession();

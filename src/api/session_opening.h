// The steps of an opening that both host interfaces take, besides NORVInit.
#pragma once

#include "norvane.h"

struct Session;

// Settings the arithmetic or the frame section cannot take are refused before
// anything is created; false after the level-2 line that names the cause.
bool SettingsUsable(const EncoderParams* p);

// The session's channel, COM and graph, acquired in order with the property
// frame shown; false after the line that names the step that failed, with
// what was acquired kept for the close.
bool AcquireSessionObjects(Session& session, const EncoderParams* hostParams);

// Runs the graph and, for a host that takes global headers, primes the
// encoder until its parameter sets are known. False after the line that
// says why the graph did not run.
bool StartSessionGraph(Session& session);

// One level-1 line "name: value" for each of the eleven settings, in order.
void LogEncoderParams(const EncoderParams* hostParams);

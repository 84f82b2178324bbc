// ReadConfiguration: names the log file, resets the log level, then applies
// "norv.cfg" from the current directory. Never fails and logs nothing.
#pragma once

void ReadConfiguration();

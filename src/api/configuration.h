// ReadConfiguration: names the log file, resets the log level, then applies
// "norv.cfg" from the current directory: MANUAL into the carry the next
// session on its record takes. Never fails and logs nothing.
#pragma once

struct SessionCarry;

void ReadConfiguration(SessionCarry& carry);

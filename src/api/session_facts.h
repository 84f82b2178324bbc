// What the second interface tells of a session: its parameter sets, in
// Annex B or as an avcC, and the settings it was asked and uses with what
// its stream's first SPS says.
#pragma once

#include <cstdint>
#include <vector>

#include "api/host_session.h"
#include "norvane.h"

// The session's first SPS then its first PPS, with start codes, or the
// AVCDecoderConfigurationRecord of them; empty while either is unknown (or,
// for the record, when they give none).
std::vector<uint8_t> SessionParameterSets(EncoderSession& record, bool decoderConfiguration);

// Every field of facts but its size.
void FillSessionFacts(HostSession& host, NorvSessionFacts& facts);

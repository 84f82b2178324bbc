// Classes of the refusing COM server (NorvRefusingServer.dll), which tests
// put in place of a system class through TreatAs.
#pragma once

#include <windows.h>

// A filter that refuses to join any graph.
// {6E0B7C21-3F4A-4C55-9E1D-0A5B2C7D8E01}
DEFINE_GUID(CLSID_JoinRefusingFilter, 0x6e0b7c21, 0x3f4a, 0x4c55, 0x9e, 0x1d, 0x0a, 0x5b, 0x2c, 0x7d, 0x8e, 0x01);
// A filter graph that offers no IMediaControl.
// {6E0B7C21-3F4A-4C55-9E1D-0A5B2C7D8E02}
DEFINE_GUID(CLSID_ControlLessGraph, 0x6e0b7c21, 0x3f4a, 0x4c55, 0x9e, 0x1d, 0x0a, 0x5b, 0x2c, 0x7d, 0x8e, 0x02);

#define REFUSING_SERVER_CLSID_JOIN L"{6E0B7C21-3F4A-4C55-9E1D-0A5B2C7D8E01}"
#define REFUSING_SERVER_CLSID_GRAPH L"{6E0B7C21-3F4A-4C55-9E1D-0A5B2C7D8E02}"

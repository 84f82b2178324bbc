// The rules of the 64-bit bridge: what of its files would break a 64-bit
// host's calls (the helper missing or not a 32-bit program, x64\Norvane.dll
// not an amd64 image, x64\Pellmark.dll missing, the two Norvane.dll of
// different file versions). They harm a host only on a 64-bit Windows;
// on a 32-bit one the report gives them as information. Pure code.
#pragma once

#include "tools/norvdiag/core/bridge_facts.h"
#include "tools/norvdiag/core/rule.h"

namespace norvdiag {

// Whether the bridge's rules harm a host here: only on a 64-bit Windows
// with x64\Norvane.dll installed.
inline bool BridgeJudged(const BridgeFacts& b) { return b.windows64 && BridgeInstalled(b); }

// Nothing without a bridge installed.
void AddBridgeRules(const BridgeFacts& bridge, const InstallFacts& install, Rules& table);

// What the report tells that is no problem: no bridge installed; a 32-bit
// Windows, with what would be a problem on a 64-bit one; a bridge in place.
std::vector<std::string> BridgeInformation(const BridgeFacts& bridge, const InstallFacts& install);

}  // namespace norvdiag

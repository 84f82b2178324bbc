// The token NORVInit hands out: a fresh one-byte block that identifies nothing.
#pragma once

// Replaces (and frees) the previous token; null when the block cannot be had.
void* IssueSessionToken();
void ReleaseSessionToken();

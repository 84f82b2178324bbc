/*
 * Owns at most one block: issuing releases the last, releasing nulls the pointer.
 */
#include "api/session_token.h"

#include "stream/allocation.h"

namespace {
void* token = nullptr;
}

void* IssueSessionToken() {
  ReleaseSessionToken();
  token = AllocateBytes(1);
  return token;
}

void ReleaseSessionToken() {
  FreeBytes(token);
  token = nullptr;
}

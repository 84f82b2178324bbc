#include "api/session_token.h"

#include <cstdlib>

namespace {
void* token = nullptr;
}

void* IssueSessionToken() {
  ReleaseSessionToken();
  token = std::malloc(1);
  return token;
}

void ReleaseSessionToken() {
  std::free(token);
  token = nullptr;
}

#include "api/session_token.h"

#include "stream/allocation.h"

SessionToken::~SessionToken() { FreeBytes(block_); }

void* SessionToken::Issue() {
  FreeBytes(block_);
  block_ = AllocateBytes(1);
  return block_;
}

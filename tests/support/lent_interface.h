// A test's own object put in a session's graph for one scope: the session's
// owner holds it without a reference of its own, and lets go of it without
// a Release when the scope ends, before the object goes.
#pragma once

#include "common/com_ptr.h"

template <typename I>
class LentInterface {
 public:
  LentInterface(ComPtr<I>& slot, I* object) : slot_(slot) { slot_ = ComPtr<I>::Adopt(object); }
  ~LentInterface() { slot_.Detach(); }
  LentInterface(const LentInterface&) = delete;
  LentInterface& operator=(const LentInterface&) = delete;

 private:
  ComPtr<I>& slot_;
};

/*
 * Keeps the module handle and two atomic counts; the module counts as in use while either is
 * non-zero, so each increment needs its matching decrement.
 */
#include "encoder/module_state.h"

#include <atomic>

namespace soft_encoder {

namespace {
HINSTANCE instance = nullptr;
std::atomic<long> objects{0};
std::atomic<long> locks{0};
}  // namespace

HINSTANCE ModuleInstance() { return instance; }
void SetModuleInstance(HINSTANCE module) { instance = module; }

void ObjectCreated() { ++objects; }
void ObjectDestroyed() { --objects; }
void LockModule(bool lock) { lock ? ++locks : --locks; }
bool ModuleInUse() { return objects.load() != 0 || locks.load() != 0; }

}  // namespace soft_encoder

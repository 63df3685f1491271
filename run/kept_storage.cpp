// The list of kept objects. It is made by the first registration, that is while the first kept
// object is being constructed, so it outlives every kept object at exit.
#include "run/kept_storage.h"

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<void (*)(void*), void*>>& keptObjects() {
  static std::vector<std::pair<void (*)(void*), void*>> objects;
  return objects;
}

}  // namespace

void registerKeptStorage(void (*renew)(void*), void* object) {
  keptObjects().emplace_back(renew, object);
}

void renewKeptStorage() {
  for (const auto& [renew, object] : keptObjects()) renew(object);
}

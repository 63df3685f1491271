// KeptStorage<T>: an object that an algorithm keeps from one query to the next so that its
// storage is not allocated anew in every query (a search heap, a stack, a working table). It is
// declared as a function-local static next to the code that uses it, but it is process-wide state
// like everything in run_state.h: resetRunState() replaces every kept object by a fresh T, so that
// no run (and no test) starts from what an earlier one left behind.
#pragma once

#include <optional>

// Adds one kept object to those that renewKeptStorage() renews.
void registerKeptStorage(void (*renew)(void*), void* object);
// Replaces every registered object by a default-constructed one (resetRunState calls it).
void renewKeptStorage();

template <class T>
class KeptStorage {
 public:
  KeptStorage() {
    m_value.emplace();
    registerKeptStorage(&KeptStorage::renew, this);
  }
  KeptStorage(const KeptStorage&) = delete;
  KeptStorage& operator=(const KeptStorage&) = delete;

  T& operator*() { return *m_value; }
  T* operator->() { return &*m_value; }

 private:
  static void renew(void* object) { static_cast<KeptStorage*>(object)->m_value.emplace(); }

  std::optional<T> m_value;  // emplace() also serves types that cannot be assigned (CHeap)
};

// KeptStorage<T>: an object that an algorithm keeps from one query to the next so that its
// storage is not allocated anew in every query (a search heap, a stack, a working table). It is
// declared as a function-local static next to the code that uses it, but the static holds only a
// slot number: the object itself belongs to the experiment of the running thread (ex()), made on
// first use and released with the experiment or its reset, so that no run (and no test) starts
// from what an earlier one left behind, and experiments on two threads never share one.
#pragma once

#include "run/experiment.h"

template <class T>
class KeptStorage {
 public:
  KeptStorage() : m_slot(rknn::detail::newStateSlot()) {}
  KeptStorage(const KeptStorage&) = delete;
  KeptStorage& operator=(const KeptStorage&) = delete;

  T& operator*() const { return ex().slot<T>(m_slot); }
  T* operator->() const { return &ex().slot<T>(m_slot); }

 private:
  const int m_slot;
};

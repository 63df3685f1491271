// CStack: the last-in-first-out stack that holds the insertion path (the nodes an insertion
// descended through, the root at the bottom). Backed by a vector so that pushing a path does not
// allocate once the stack has grown to the tree's height.
#pragma once

#include <vector>

#include "common/check.h"

template <class T>
class CStack {
 public:
  void push(T value) { m_items.push_back(value); }
  // Removes and returns the top. Popping an empty stack is a programming error.
  T pop() {
    RKNN_CHECK(!m_items.empty());
    T value = m_items.back();
    m_items.pop_back();
    return value;
  }
  T top() const {
    RKNN_CHECK(!m_items.empty());
    return m_items.back();
  }
  bool isEmpty() const { return m_items.empty(); }
  long size() const { return static_cast<long>(m_items.size()); }
  void clear() { m_items.clear(); }

 private:
  std::vector<T> m_items;
};

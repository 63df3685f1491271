// The identifiers of the nodes the simulated buffer holds, in ascending order. A sorted array:
// the buffer holds a hundred or so nodes and is asked once per node read, so a binary search over
// contiguous identifiers beats a tree's pointer chase, and a full buffer's victim, the r-th
// identifier in ascending order, is found by its position instead of a walk of r steps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <set>
#include <vector>

class NodeBuffer {
 public:
  using value_type = int;
  using const_iterator = std::vector<int>::const_iterator;
  using iterator = const_iterator;

  NodeBuffer() = default;
  NodeBuffer(std::initializer_list<int> ids) { *this = ids; }
  NodeBuffer& operator=(std::initializer_list<int> ids) {
    ids_.assign(ids.begin(), ids.end());
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    return *this;
  }

  std::size_t count(int id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }
  void insert(int id) {
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at == ids_.end() || *at != id) ids_.insert(at, id);
  }
  // Removes the identifier at position r in ascending order (r < size()).
  void eraseNth(std::size_t r) { ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(r)); }
  void clear() { ids_.clear(); }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }

  operator std::set<int>() const { return {ids_.begin(), ids_.end()}; }
  friend bool operator==(const NodeBuffer& a, const NodeBuffer& b) { return a.ids_ == b.ids_; }
  friend bool operator==(const NodeBuffer& a, const std::set<int>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::vector<int> ids_;
};

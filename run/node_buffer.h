// The identifiers of the nodes the simulated buffer holds: in ascending order in a sorted array,
// so that a full buffer's victim, the r-th identifier in ascending order, is found by its
// position instead of a walk of r steps; and in a hash table (open addressing, linear probing, at
// most half full) for the membership test every node read asks, a probe or two instead of a
// search.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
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
    clear();
    for (int id : ids) insert(id);
    return *this;
  }

  std::size_t count(int id) const {
    if (slots_.empty()) return 0;
    for (std::size_t i = slotOf(id);; i = (i + 1) & mask_) {
      if (slots_[i] == id) return 1;
      if (slots_[i] == kEmpty) return 0;
    }
  }
  void insert(int id) {
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at != ids_.end() && *at == id) return;
    ids_.insert(at, id);
    if (2 * ids_.size() > slots_.size()) {
      rehash(std::max<std::size_t>(16, 4 * ids_.size()));
    } else {
      place(id);
    }
  }
  // Removes the identifier at position r in ascending order (r < size()).
  void eraseNth(std::size_t r) {
    const int id = ids_[r];
    ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(r));
    unplace(id);
  }
  void clear() {
    if (ids_.size() * 8 < slots_.size()) {
      for (int id : ids_) unplace(id);
    } else {
      std::fill(slots_.begin(), slots_.end(), kEmpty);
    }
    ids_.clear();
  }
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
  static constexpr int kEmpty = INT_MIN;  // no node has this identifier

  std::size_t slotOf(int id) const {
    return static_cast<std::size_t>((static_cast<uint32_t>(id) * 0x9E3779B1u) >> 8) & mask_;
  }
  void place(int id) {
    std::size_t i = slotOf(id);
    while (slots_[i] != kEmpty) i = (i + 1) & mask_;
    slots_[i] = id;
  }
  // Removes id from the table, moving later entries of its probe run back into the gap.
  void unplace(int id) {
    std::size_t i = slotOf(id);
    while (slots_[i] != id) i = (i + 1) & mask_;
    for (std::size_t j = (i + 1) & mask_; slots_[j] != kEmpty; j = (j + 1) & mask_) {
      const std::size_t home = slotOf(slots_[j]);
      // slots_[j] may fill the gap at i when its home lies cyclically outside (i, j].
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = kEmpty;
  }
  void rehash(std::size_t size) {
    std::size_t n = 16;
    while (n < size) n *= 2;
    slots_.assign(n, kEmpty);
    mask_ = n - 1;
    for (int id : ids_) place(id);
  }

  std::vector<int> ids_;
  std::vector<int> slots_;
  std::size_t mask_ = 0;
};

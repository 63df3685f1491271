// CEntryArena: the memory of the data entries of a tree read from its file. A loaded tree of a
// million points holds 48 MB of entries in some fifteen thousand leaves; taken page by page from
// the system, that memory costs tens of thousands of page faults, which take longer than decoding
// the entries. The arena reserves address space once and asks for huge pages (two megabytes per
// fault where the system offers them, ordinary pages otherwise), hands the memory out in order
// and gives it back all at once with the tree.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

class CEntryArena : public std::pmr::memory_resource {
 public:
  // Room for about `expected` bytes; more is taken from the system when it runs out.
  explicit CEntryArena(std::size_t expected);
  ~CEntryArena() override;

  CEntryArena(const CEntryArena&) = delete;
  CEntryArena& operator=(const CEntryArena&) = delete;

  // Below this many bytes a tree takes its entries from the ordinary heap: a small tree would
  // waste most of a region. Tests lower it to load their small trees through an arena.
  static inline std::size_t s_worthwhileBytes = std::size_t{8} << 20;

 private:
  struct Region {
    char* base;         // as mapped
    std::size_t size;   // as mapped
    char* next;         // the next free byte
    char* end;          // end of the usable part
  };

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  // Memory comes back only when the arena goes.
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  // Maps a region of at least `bytes` usable bytes; false when the system refuses.
  bool addRegion(std::size_t bytes);

  std::vector<Region> m_regions;
};

// The entry arena: address space reserved with mmap and advised for huge pages, so that it is
// backed two megabytes per page fault.
#include "index/entry_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundUp(std::size_t value, std::size_t to) { return (value + to - 1) / to * to; }

char* alignUp(char* p, std::size_t to) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return reinterpret_cast<char*>((address + to - 1) / to * to);
}

}  // namespace

CEntryArena::CEntryArena(std::size_t expected) {
  addRegion(expected);  // a refusal here is retried by the first allocation
}

CEntryArena::~CEntryArena() {
  for (const Region& r : m_regions) {
    ::munmap(r.base, r.size);
  }
}

bool CEntryArena::addRegion(std::size_t bytes) {
  // One huge page more than asked for, so that the usable part can start on a huge-page
  // boundary. MAP_NORESERVE: only what is used is ever backed.
  const std::size_t usable = roundUp(bytes < kHugePage ? kHugePage : bytes, kHugePage);
  const std::size_t size = usable + kHugePage;
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) {
    return false;
  }
  char* start = alignUp(static_cast<char*>(base), kHugePage);
  // Only a hint: without transparent huge pages the region is backed by ordinary pages.
  ::madvise(start, usable, MADV_HUGEPAGE);
  m_regions.push_back({static_cast<char*>(base), size, start, start + usable});
  return true;
}

void* CEntryArena::do_allocate(std::size_t bytes, std::size_t alignment) {
  const bool fits = !m_regions.empty() &&
                    alignUp(m_regions.back().next, alignment) + bytes <= m_regions.back().end;
  if (!fits) {
    if (!addRegion(bytes + alignment)) {
      throw std::bad_alloc();
    }
  }
  Region& r = m_regions.back();
  char* p = alignUp(r.next, alignment);
  r.next = p + bytes;
  return p;
}

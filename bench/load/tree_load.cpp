// tree_load: loading a run's two trees as the query program does (each opened and loaded on a
// thread of its own, every check included), or the floor of any loader: mapping the same two
// files and touching every cache line of them, also one thread per file. One of them per process,
// as a run of the query program loads its trees once, into memory the process has never used:
// scripts/bench-compare runs the two in turns and takes the medians.
//
//   tree_load load|floor <tree file> <tree file>
//
// Output, one "name value" line each: load_ms (or floor_ms), and for load the points of both
// trees.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "driver/tree_loading.h"
#include "index/rtree.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Maps the file and reads one byte of every 64; returns their sum (so that nothing is skipped).
uint64_t touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::cerr << "tree_load: cannot open " << path << "\n";
    std::exit(1);
  }
  struct stat st {};
  ::fstat(fd, &st);
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    std::cerr << "tree_load: cannot map " << path << "\n";
    std::exit(1);
  }
  const auto* bytes = static_cast<const volatile unsigned char*>(map);
  uint64_t sum = 0;
  for (std::size_t i = 0; i < size; i += 64) sum += bytes[i];
  ::munmap(map, size);
  return sum;
}

double floorRound(const std::string& a, const std::string& b) {
  const auto start = std::chrono::steady_clock::now();
  uint64_t sa = 0, sb = 0;
  std::thread other([&] { sb = touch(b); });
  sa = touch(a);
  other.join();
  const double ms = msSince(start);
  if (sa + sb == 1) std::cerr << "";  // keeps the sums alive
  return ms;
}

double loadRound(const std::string& a, const std::string& b, long& points) {
  const auto start = std::chrono::steady_clock::now();
  rknn::TreeLoadAhead other(b);
  std::unique_ptr<CRTree> first = rknn::openLoadedTree(a);
  std::unique_ptr<CRTree> second = other.take();
  const double ms = msSince(start);
  points = first->getRoot()->m_aggCount + second->getRoot()->m_aggCount;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "load" && mode != "floor") {
    std::cerr << "usage: tree_load load|floor <tree file> <tree file>\n";
    return 2;
  }
  try {
    if (mode == "floor") {
      std::printf("floor_ms %.3f\n", floorRound(argv[2], argv[3]));
    } else {
      long points = 0;
      const double ms = loadRound(argv[2], argv[3], points);
      std::printf("load_ms %.3f\npoints %ld\n", ms, points);
    }
  } catch (const rknn::InputError& e) {
    std::cerr << "tree_load: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

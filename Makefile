# Thin wrappers over CMake. `make demo` runs the demo experiment, `make test` the test suite;
# both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo install bench bench-compare asan tsan fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The programs, the scripts with their Python modules, the libraries with their headers and CMake
# package, the README and the licence, under PREFIX (bin/, lib/, include/, share/).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The demo needs the programs, not the test suite. On a fresh machine the Python packages of the
# scripts take about as long to install as the programs to build, so they install meanwhile (their
# output goes to a log that is shown if they fail).
DEMO_PROGRAMS = rknn_query rknn_datagen rtree_gen rknn_list

demo:
	@scripts/install-deps --only build
	@mkdir -p $(BUILD)
	@scripts/install-deps --only python > $(BUILD)/install-python.log 2>&1 & python=$$!; \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) && \
	  cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_PROGRAMS); built=$$?; \
	  if ! wait $$python; then cat $(BUILD)/install-python.log >&2; exit 1; fi; \
	  exit $$built
	@scripts/demo $(BUILD)

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DRKNN_BUILD_BENCH=ON -DRKNN_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@scripts/run-benchmarks $(BUILD)-bench

# The benchmark suite side by side with Boost.Geometry (about 5 minutes on 2 cores; see the
# README's Benchmarks). BENCH_CPUS=11,12 pins every measured run to those cores.
BENCH_CPUS ?=
bench-compare: deps
	@scripts/bench-compare --build $(BUILD)-bench --jobs $(JOBS) $(if $(BENCH_CPUS),--cpus $(BENCH_CPUS))

# The whole suite under the sanitizers, except the agreement harness's moved and shrunk copies of
# its data sets (the same code on the same shapes of data, five times over; `make test` runs
# them): under AddressSanitizer they would take most of the time.
ASAN_EXCLUDE = 'Harness/.*_(shrunk[0-9]+|centre|side)$$'
asan: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRKNN_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS) -E $(ASAN_EXCLUDE)

# The tests that run experiments, tree builds and tree loads on several threads of one process
# (and the batch form of the query program they start), under ThreadSanitizer: any report fails.
TSAN_TESTS = 'BatchTest.*:TreeLoadAhead.*:TreeLoading*:ConcurrentTrees.*:Rdnn.RadiiAndReadsDoNotDependOnTheThreads'
tsan: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRKNN_TSAN=ON
	cmake --build $(BUILD)-tsan -j $(JOBS) --target driver_tests index_tests algorithms_tests \
	  rknn_query rtree_gen
	for t in driver_tests index_tests algorithms_tests; do \
	  TSAN_OPTIONS="halt_on_error=1 exitcode=66" $(BUILD)-tsan/tests/$$t --gtest_filter=$(TSAN_TESTS) || exit 1; \
	done

# The libFuzzer targets of fuzz/, built with clang in their own folder (the normal build is not
# touched), each run for FUZZ_SECONDS; the seeds and regression inputs are tried first.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz:
	@scripts/install-deps --fuzz
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRKNN_FUZZ=ON \
	  -DRKNN_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	ctest --test-dir $(BUILD)-fuzz --output-on-failure -j $(JOBS)
	fuzz/run $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz

# make run   - set everything up, build, and run the main job (a power flow on a shipped grid)
# make test  - set everything up, build, and run every test (C++ and Python)
# make test-sanitize - the C++ tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# make install - install the Python module into the environment through pip
# make setup  - install what building and testing need (make setup-build: only what building needs)

VENV     ?= .venv
PY       := $(VENV)/bin/python
BUILD    ?= build/cmake
SANITIZE_BUILD ?= build/sanitize
JOBS     ?= $(shell nproc)
SANITIZE_SHARDS ?= $(shell echo $$((4 * $(JOBS))))
MIMALLOC := $(firstword $(wildcard /usr/lib/*/libmimalloc.so.2 /usr/lib/libmimalloc.so.2))
PRELOAD  := $(if $(MIMALLOC),LD_PRELOAD=$(MIMALLOC),)
# Ninja, when it is there, starts the tests and the bindings while the engine library is still
# being compiled, which keeps every core busy to the end of a clean build.
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
# ccache, when it is installed, keeps every compiled unit: a build of a clean clone then compiles
# only what changed since an earlier build (paths are hashed relative to the source tree, and the
# precompiled headers by their content; clang is given its precompiled header by the full path, so
# the instrumented build is found again only for a clone at the same path, as a CI checkout is).
# Depend mode takes the included files from the compiler's own dependency output, so a unit not yet
# in the cache costs no extra preprocessor run; the inode cache hashes each precompiled header once
# per build, not once per unit.
# CCACHE= turns it off for a new build folder; CCACHE_DISABLE=1 for one build.
CCACHE   ?= $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE),)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_DEPEND := 1
export CCACHE_INODECACHE := 1
SANITIZE_OPTIONS := ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:halt_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: setup setup-build build build-module build-sanitize install run test test-cpp test-py test-sanitize clean

setup:
	@bash scripts/setup.sh

setup-build:
	@bash scripts/setup.sh build

CMAKE_PYTHON = $(LAUNCHER) -DPython_EXECUTABLE=$(abspath $(PY)) \
  -Dpybind11_DIR=$$($(PY) -c 'import pybind11; print(pybind11.get_cmake_dir())')

# On one core the binding files are compiled as one unit (the fewest CPU-seconds); on more, in two
# that run side by side. On two cores the one unit was the last file of the release build, compiled
# alone for minutes: in two units make test's results come more than a minute sooner.
BINDING_UNITY ?= $(if $(filter 1,$(JOBS)),0,24)
$(BUILD)/CMakeCache.txt: | setup-build
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=ON \
	  -DTARVIK_BINDING_UNITY_BATCH=$(BINDING_UNITY) $(CMAKE_PYTHON)

# -O0 keeps the instrumented build quick on two cores; leaks and every undefined-behaviour report
# fail the run. allocator_may_return_null lets an oversized request throw std::bad_alloc as it
# does without the sanitizer. The tests run in $(SANITIZE_SHARDS) shards, $(JOBS) at a time (as
# ctest runs them side by side): a few long tests then no longer hold up the shards they fall in
# while the other cores stand idle. A report in any shard fails the target.
# Clang compiles it when it is installed (setup installs it): with the sanitizers at -O0 it takes
# about a third of GCC's time. SANITIZE_CXX= configures a new folder with GCC. (Looked up when the
# recipe runs, after setup.)
SANITIZE_CC  ?= $(shell command -v clang 2>/dev/null)
SANITIZE_CXX ?= $(shell command -v clang++ 2>/dev/null)
$(SANITIZE_BUILD)/CMakeCache.txt: | setup-build
	$(if $(SANITIZE_CXX),CC=$(SANITIZE_CC) CXX=$(SANITIZE_CXX),) cmake -S . -B $(SANITIZE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O0 -DNDEBUG" \
	  -DTARVIK_BUILD_TESTS=ON -DTARVIK_SANITIZE=ON $(CMAKE_PYTHON)

build: setup-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The Python module alone, in the same build folder as the tests: make run after make test
# builds nothing again.
build-module: setup-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tarvikpa

install: setup
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --no-build-isolation \
	  -Cbuild-dir=build/pip .

run: setup build-module
	PYTHONPATH=$(abspath $(BUILD)) $(PRELOAD) $(PY) examples/main.py

test-cpp: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# pytest runs the test files in $(JOBS) worker processes (pytest-xdist), which hand out the tests
# as they finish theirs; the report is one, as without workers.
PYTEST := PYTHONPATH=$(abspath $(BUILD)) $(PRELOAD) $(PY) -m pytest -q -n $(JOBS) tests/python

test-py: setup build
	$(PYTEST)

# The C++ and the Python tests run side by side (ctest and pytest each on every core: the C++
# tests take about a minute, the Python ones several); the C++ report follows the Python one,
# and a failure in either fails the target.
test: setup build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) > $(BUILD)/ctest.log 2>&1 & ctest=$$!; \
	status=0; $(PYTEST) || status=1; \
	wait $$ctest || status=1; cat $(BUILD)/ctest.log; exit $$status

# The instrumented test program alone (.ci/run builds it at low priority beside make test).
build-sanitize: setup-build $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target tarvik_tests

test-sanitize: build-sanitize
	@seq 0 $$(( $(SANITIZE_SHARDS) - 1 )) | xargs -P $(JOBS) -I{} env $(SANITIZE_OPTIONS) \
	  GTEST_TOTAL_SHARDS=$(SANITIZE_SHARDS) GTEST_SHARD_INDEX={} $(SANITIZE_BUILD)/tarvik_tests --gtest_brief=1

clean:
	rm -rf build

# make run   - set everything up, build, and run the main job (a power flow on a shipped grid)
# make test  - set everything up, build, and run every test (C++ and Python)

VENV     ?= .venv
PY       := $(VENV)/bin/python
BUILD    ?= build/cmake
JOBS     ?= $(shell nproc)
MIMALLOC := $(firstword $(wildcard /usr/lib/*/libmimalloc.so.2 /usr/lib/libmimalloc.so.2))
PRELOAD  := $(if $(MIMALLOC),LD_PRELOAD=$(MIMALLOC),)

.PHONY: setup build install run test test-cpp test-py clean

setup:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=ON \
	  -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -Dpybind11_DIR=$$($(PY) -c 'import pybind11; print(pybind11.get_cmake_dir())')

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

install: setup
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --no-build-isolation \
	  -Cbuild-dir=build/pip .

run: install
	$(PRELOAD) $(PY) examples/main.py

test-cpp: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-py: build
	PYTHONPATH=$(abspath $(BUILD)) $(PRELOAD) $(PY) -m pytest -q tests/python

test: test-cpp test-py

clean:
	rm -rf build

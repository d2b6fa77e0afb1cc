# A newcomer's door: `make run` and `make test`. The build itself is CMake's.
PRESET ?= debug
BUILD_DIR := $(if $(filter debug,$(PRESET)),build,build-$(PRESET))
# Options for the benchmark program, e.g. BENCH_ARGS=--benchmark_filter=Session
BENCH_ARGS ?=

.PHONY: all build run test bench fuzz footprint windows dist format format-check lint clean \
  bootstrap

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

# Where no League client can run (Linux), a demonstration against the test stand-ins;
# elsewhere the program itself.
run: build
	scripts/run $(BUILD_DIR)/lumo

# The unit and end-to-end tests (labels unit and e2e): every test but the few that run
# the shipped program on the real clock (label slow; ctest --preset debug -L slow runs
# those) and the demonstration's (label demo).
test: build
	ctest --preset $(PRESET) -LE 'slow|demo'

# Optimised benchmarks in their own folder (build-bench/), leaving build/ as it is.
bench:
	@scripts/bootstrap bench
	cmake --preset bench
	cmake --build --preset bench
	./build-bench/lumo_bench $(BENCH_ARGS)

fuzz:
	@scripts/bootstrap fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz

# CPU and memory of the running program against the fakes (about two minutes).
footprint: bootstrap
	cmake --preset release
	cmake --build --preset release --target lumo
	bench/footprint build-release/lumo

# The Windows program, cross-built with MinGW-w64 (build-windows/lumo.exe).
windows:
	scripts/windows-build

# The release for players: dist/lumo-<version>-windows-x86_64.zip and dist/SHA256SUMS.
dist:
	scripts/dist

format:
	@scripts/bootstrap format
	git ls-files '*.cc' '*.h' | xargs clang-format -i

# CI's format check alone: fails, naming each place, when a .cc or .h file is not as
# clang-format (.clang-format) would write it. `make format` mends them.
format-check:
	@scripts/bootstrap format
	git ls-files '*.cc' '*.h' | xargs clang-format --dry-run --Werror

# clang-tidy (.clang-tidy: checks that find faults) over the program's own code, not
# its tests, with the compile commands of the debug build; fails on any finding.
lint: build
	@scripts/bootstrap lint
	scripts/lint build

clean:
	rm -rf build

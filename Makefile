# A newcomer's door: `make run` and `make test`. The build itself is CMake's.
PRESET ?= debug
BUILD_DIR := $(if $(filter debug,$(PRESET)),build,build-$(PRESET))

.PHONY: all build run test bench fuzz footprint windows format clean bootstrap

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	./$(BUILD_DIR)/lumo

test: build
	ctest --preset $(PRESET)

bench: bootstrap
	cmake --preset debug -DCMAKE_BUILD_TYPE=Release
	cmake --build --preset debug --target lumo_bench
	./build/lumo_bench

fuzz: bootstrap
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

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build

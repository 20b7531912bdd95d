# The two commands a newcomer needs: `make demo` and `make test`.
# Both install missing Debian packages first, then build.
#
# `make test` runs, in this order: the release build's tests; the whole suite
# again built with AddressSanitizer and UndefinedBehaviorSanitizer (leaks
# included); each fuzz target for FUZZ_TEST_SECONDS on its committed corpus;
# the soak for SOAK_TEST_FRAMES frames. `make fuzz` and `make soak` are the
# long runs of the last two.

WERROR := $(if $(CI),ON,OFF)
CONFIGURE = cmake --preset $(1) -DZARN_WERROR=$(WERROR) >/dev/null

FUZZ_SECONDS ?= 600
FUZZ_TEST_SECONDS ?= 20
SOAK_FRAMES ?= 1000000
SOAK_TEST_FRAMES ?= 100000
FUZZ_TARGETS := fuzz_module fuzz_api fuzz_audio_decode

.PHONY: all deps build demo test test-asan test-fuzz test-soak fuzz-build fuzz soak bench clean format

all: build

deps:
	@scripts/install-deps

build: deps
	@$(call CONFIGURE,release)
	cmake --build --preset release

demo: build
	@if [ -x build/release/tools/zarn/zarn ]; then \
	  build/release/tools/zarn/zarn demo -o zarn-demo.mp4; \
	else \
	  echo "demo: the zarn command is not built yet; the engine and its tests are."; \
	fi

test: build
	ctest --preset release
	@$(MAKE) --no-print-directory test-asan test-fuzz test-soak

# The sanitizer options are those of the asan test presets. They leave out
# the install test: it builds a plain C program against the installed
# library, which cannot load a sanitized build; the release pass runs it.
# The tests that open a window or a sound device run without leak detection
# (asan-window): the libraries SDL loads for them are unloaded before the
# leak check, which then reports their blocks with no way to tell whose.
test-asan: deps
	@$(call CONFIGURE,asan)
	cmake --build --preset asan
	ctest --preset asan
	ctest --preset asan-window

# The fuzz targets need clang: a build folder of their own (see fuzz/CMakeLists.txt).
fuzz-build: deps
	@cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DZARN_WERROR=$(WERROR) >/dev/null
	cmake --build build/fuzz --target $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	fuzz/run $(FUZZ_TEST_SECONDS) --fresh

fuzz: fuzz-build
	fuzz/run $(FUZZ_SECONDS)

test-soak: build
	build/release/tests/soak/zarn_soak --frames $(SOAK_TEST_FRAMES)

soak: build
	build/release/tests/soak/zarn_soak --frames $(SOAK_FRAMES)

bench: build
	@if [ -x build/release/bench/zarn_bench ]; then build/release/bench/zarn_bench; else echo "bench: no benchmarks built yet"; fi

format:
	@git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf build

# The two commands a newcomer needs: `make demo` and `make test` (or `./dev demo`
# and `./dev test` on a machine without make). Only they and `make deps` install
# Debian packages, each only the set it needs (scripts/install-deps); every other
# target assumes the packages are there and says which are missing if not.
#
#   make demo          install what the zarn command needs, build only the command
#                      (build/command), render the demo track to zarn-demo.mp4
#   make test          install everything, then in this order: the format check; the
#                      release build and its tests; the browser tests (make test-web);
#                      the whole suite again built with
#                      AddressSanitizer and UndefinedBehaviorSanitizer (leaks
#                      included); the worker threads' tests built with
#                      ThreadSanitizer (make test-tsan); each fuzz target for FUZZ_TEST_SECONDS on its
#                      committed corpus; the soak for SOAK_TEST_FRAMES frames; the
#                      Debian packages installed, used and removed (make test-package)
#   make check         the release build and its tests: the contributor's loop. It
#                      needs only what the command and the tests need (install-deps
#                      check); each face and sound server it finds is built and
#                      tested, and configuring says in one line each what it skipped
#                      and why. Quicker still: ctest --preset release -L unit
#   make test-tsan     the tests of the threads drawn on, built with ThreadSanitizer
#   make command       the zarn command alone, in build/command; WINDOW=OFF builds it
#                      without play, live and devices, so without SDL (it renders files)
#   make web           the engine in WebAssembly and its page: the static site build/web/
#   make test-web      the browser tests in Chromium (after make check): exact frames, the page
#   make deps          install every package any target needs
#   make format-check  clang-format over the tracked C and C++ files, changing nothing
#   make format        the same, rewriting the files
#   make fuzz, make soak, make bench   the long runs and the benchmarks
#   make package       the Debian packages, built with CPack into build/package/debs
#   make test-package  install them with apt-get, use them, remove them (root or sudo)

WERROR := $(if $(CI),ON,OFF)
CONFIGURE = cmake --preset $(1) -DZARN_WERROR=$(WERROR) $(2) >/dev/null
# Stops with the list of missing packages of a set, installing nothing.
NEEDS = sh scripts/install-deps --check $(1)
SOURCES = git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c'
# As many tests at once as the machine has cores (the presets fix no number).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CTEST = ctest -j $(JOBS) --preset

FUZZ_SECONDS ?= 600
FUZZ_TEST_SECONDS ?= 20
SOAK_FRAMES ?= 1000000
SOAK_TEST_FRAMES ?= 100000
FUZZ_TARGETS := fuzz_module fuzz_api fuzz_audio_decode fuzz_look_file fuzz_element fuzz_mlt_audio

# The targets are steps done in the order written; ninja spreads each build
# over the cores.
.NOTPARALLEL:
.PHONY: all deps deps-command command build check demo test test-asan test-tsan test-fuzz test-soak web test-web \
	fuzz-build fuzz soak bench clean format format-check package test-package

all: build

deps:
	@sh scripts/install-deps test

deps-command:
	@sh scripts/install-deps command

# The zarn command alone, without the tests and benchmarks; WINDOW=OFF leaves
# out its window and sound devices, and with them SDL.
WINDOW ?= ON
command:
	@$(call NEEDS,$(if $(filter OFF,$(WINDOW)),render,command))
	@$(call CONFIGURE,command,-DZARN_COMMAND_WINDOW=$(WINDOW))
	cmake --build --preset command

demo: deps-command command
	build/command/faces/command/zarn demo -o zarn-demo.mp4

build:
	@$(call NEEDS,check)
	@$(call CONFIGURE,release)
	cmake --build --preset release

check: build
	$(CTEST) release

# make test installs every host, so no test may skip for want of one: a
# window or sound-server test whose program is missing fails instead.
test: export ZARN_TEST_EVERY_HOST := 1
test: deps format-check check test-web test-asan test-tsan test-fuzz test-soak test-package

format-check:
	@command -v clang-format >/dev/null || { echo "format-check: no clang-format; run make deps" >&2; exit 1; }
	@$(SOURCES) | xargs -0 clang-format --dry-run --Werror
	@echo "format-check: the C and C++ files are formatted"

format:
	@$(SOURCES) | xargs -0 clang-format -i

# The WebAssembly build (faces/web/CMakeLists.txt) with Debian's emscripten, which
# finds its JavaScript parser through NODE_PATH. It writes the static site
# build/web/ (the page, its scripts, the engine); build/web-wasm/ is its build
# folder, where the browser tests' check of the vector paths lands too.
WEB_ENV = NODE_PATH=/usr/share/nodejs
web:
	@$(call NEEDS,web)
	@$(WEB_ENV) emcmake cmake -S faces/web -B build/web-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release -Wno-dev \
	  -DZARN_WERROR=$(WERROR) -DZARN_WEB_OUT=$(CURDIR)/build/web >/dev/null
	$(WEB_ENV) cmake --build build/web-wasm

# The browser tests compare the site's frames with the release build's (the
# reference scenes and the zarn command), in Debian's chromium driven by
# playwright-core from npm (faces/web/tests/package-lock.json; no browser download).
faces/web/tests/node_modules/.package-lock.json: faces/web/tests/package-lock.json
	cd faces/web/tests && npm ci --no-audit --no-fund --ignore-scripts

test-web: build web faces/web/tests/node_modules/.package-lock.json
	@mkdir -p build/web-reference
	build/release/tests/zarn_web_reference build/web-reference
	node faces/web/tests/run-tests.mjs build/web build/web-reference build/web-wasm build/release/faces/command/zarn

# The sanitizer options are those of the asan test presets. They leave out
# the install test: it builds a plain C program against the installed
# library, which cannot load a sanitized build; the release pass runs it.
# For the same reason they leave out gst-inspect-1.0 of the element; the
# element's own tests load it into their sanitized program and do run.
# The tests that open a window or a sound device run without leak detection
# (asan-window): the libraries SDL loads for them are unloaded before the
# leak check, which then reports their blocks with no way to tell whose.
test-asan:
	@$(call NEEDS,build)
	@$(call CONFIGURE,asan)
	cmake --build --preset asan
	$(CTEST) asan
	$(CTEST) asan-window

# ThreadSanitizer on the tests of the threads the engine and the faces draw
# on (the test preset tsan names them): a build folder of its own, and only
# those tests' programs built. The VLC module's drawing thread is tested in
# libvlc when VLC's files are there; the MLT filter's parallel rendering is
# not, as melt, a program built without ThreadSanitizer, runs it, and the
# tests that count pictures drawn in time would fail on the slowdown alone.
# tests/tsan_suppressions.txt says why each report it silences is not ours.
TSAN_TARGETS := base_worker_pool_test effects_flash_flash_test effects_zoom_zoom_field_test \
	effects_zoom_zoom_filter_test host_engine_isolation_test host_zarn_api_test tools_zarn_live_frame_worker_test \
	$(if $(shell pkg-config --exists vlc-plugin libvlc 2>/dev/null && echo found),vlc_zarn_visual_test)
test-tsan:
	@$(call NEEDS,check)
	@$(call CONFIGURE,tsan)
	cmake --build --preset tsan --target $(TSAN_TARGETS)
	$(CTEST) tsan

# The fuzz targets need clang: a build folder of their own (see fuzz/CMakeLists.txt).
fuzz-build:
	@$(call NEEDS,test)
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
	bench/long_audio
	bench/looks

# The packages install under /usr, so they have a build folder of their own.
package:
	@$(call NEEDS,build)
	@$(call CONFIGURE,package)
	cmake --build --preset package
	rm -rf build/package/debs
	cd build/package && cpack

# Installs the packages on this machine and removes them again, even on failure.
test-package: package
	tests/package/package_test.sh build/package/debs build/package/package_test

clean:
	rm -rf build

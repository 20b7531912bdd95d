# The two commands a newcomer needs: `make demo` and `make test`.
# Both install missing Debian packages first, then build.

WERROR := $(if $(CI),ON,OFF)
CONFIGURE = cmake --preset $(1) -DZARN_WERROR=$(WERROR) >/dev/null

.PHONY: all deps build demo test bench clean format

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

bench: build
	@if [ -x build/release/bench/zarn_bench ]; then build/release/bench/zarn_bench; else echo "bench: no benchmarks built yet"; fi

format:
	@git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf build

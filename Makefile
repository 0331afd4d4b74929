# Thin wrapper around CMake + Ninja. The real build lives in CMakeLists.txt.
#   make            install missing packages, configure out/, build out/vorn
#   make test       build, then run every test through ctest
#   make check      build, then only the checks of the tree (formatting, primordials)
#   make demo       build, then run the example program (examples/wordstats)
#   make bench      build the benchmarks under bench/
#   make ASAN=1 …   the same in out-asan/ with address and UB sanitizers

ifeq ($(ASAN),1)
BUILD_DIR ?= out-asan
CMAKE_FLAGS += -DVORN_SANITIZE=ON
else
BUILD_DIR ?= out
endif

JOBS ?= $(shell nproc)
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test check demo bench clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: configure
	@start=$$(date +%s); \
	cmake --build $(BUILD_DIR) -j $(JOBS) || exit $$?; \
	echo "vorn: build finished in $$(( $$(date +%s) - start ))s"

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

check: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -R '^check/'

demo: build
	$(BUILD_DIR)/vorn examples/wordstats examples/wordstats/sample.txt \
	  $(BUILD_DIR)/wordstats-report.txt
	@cat $(BUILD_DIR)/wordstats-report.txt

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks

clean:
	rm -rf out out-asan

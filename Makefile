# The kit's commands. `make` builds everything, `make test` checks the layout
# of the sources and runs every test (host, sanitizers, fuzzers, portability,
# DOS acceptance), `make bench` the benchmarks, `make dos` the .COM images and
# diskettes, `make demo` a session in this terminal, `make dos-demo` the same
# installation in a DOSBox window.
# Each installs what it needs from Debian when it is missing.

BUILD   := build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   := cmake
# Every test carries its own timeout; --timeout is the bound of any that does not.
CTEST   := ctest --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all build build-asan test test-host test-asan format-check bench dos dos-demo demo \
    screenshots deps-build deps-test format clean

all: build

deps-build:
	@tools/deps.sh build

deps-test:
	@tools/deps.sh test

# The builds name what they compile and link, but not every target that was
# already up to date (CMAKE_TARGET_MESSAGES), so that a build with nothing to
# do prints its summary line only.
build: deps-build
	@$(CMAKE) -S . -B $(BUILD)/cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TARGET_MESSAGES=OFF -DKIT_BIN_DIR=$(CURDIR)/$(BUILD)/bin >/dev/null
	@$(CMAKE) --build $(BUILD)/cmake -j $(JOBS) -- --no-print-directory
	@echo '$(BUILD): the programs in $(BUILD)/bin and the trees in $(BUILD)/disks are up to date'

# The same sources under AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang so that the libFuzzer targets can be built too.
build-asan: deps-build
	@$(CMAKE) -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	    -DKIT_SANITIZE=ON -DKIT_FUZZ=ON -DCMAKE_TARGET_MESSAGES=OFF \
	    -DKIT_BIN_DIR=$(CURDIR)/$(BUILD)/asan/bin >/dev/null
	@$(CMAKE) --build $(BUILD)/asan -j $(JOBS) -- --no-print-directory

# Every part runs even when one fails; the last lines say how each layer went.
test: build build-asan deps-test
	@tools/test.sh $(CURDIR)/$(BUILD) $(JOBS)

test-host: build deps-test
	cd $(BUILD)/cmake && $(CTEST)
	@tools/freedos-files.sh --status

test-asan: build-asan deps-test
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 $(CTEST) -LE dos

# Every tests/*/bench.sh runs, each printing its goals as MET or MISSED; the
# target fails afterwards when one of them missed a goal.
bench: build deps-test dos
	@failed=0; for s in tests/*/bench.sh; do \
	    echo "== $$s"; sh "$$s" $(CURDIR)/$(BUILD) || failed=1; \
	done; exit $$failed

dos: deps-build
	@$(MAKE) --no-print-directory -f platform/dos/dos.mk

demo: build
	@tools/demo.sh $(CURDIR)/$(BUILD)

# The demo says what it does in one line; the build's report goes to a file.
# PC=qemu: on FreeDOS under QEMU instead of DOSBox.
dos-demo: deps-build
	@mkdir -p $(BUILD) && echo "dos-demo: making the DOS programs and diskettes (make dos)"
	@$(MAKE) --no-print-directory dos >$(BUILD)/dos-build.log 2>&1 || \
	    { cat $(BUILD)/dos-build.log; exit 1; }
	@if [ "$(PC)" = qemu ]; then tools/dosdemo-qemu.sh $(CURDIR)/$(BUILD); \
	else tools/dosdemo.sh $(CURDIR)/$(BUILD); fi

# The README's pictures of the installer, made again from key scripts.
screenshots: build
	@tools/screenshots.sh $(CURDIR)/$(BUILD) docs/screens

format: deps-test
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails when a source is not laid out as clang-format lays it (make format
# puts that right).
format-check: deps-test
	@clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

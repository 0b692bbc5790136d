# One command each: `make test` sets up, configures, builds and runs every test;
# `make run` sets up, builds and starts the program; `make test-sanitize` runs
# every test again, built with the address and undefined-behaviour sanitizers
# in a folder of its own; `make bundle` builds the movable "Zuvano App.app"
# folder and its update package in the build folder.
# Whatever builds first installs what the build needs (scripts/setup, quick
# when everything is there), so any of them works on a fresh machine.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)

.PHONY: all setup configure build bundle test test-sanitize bench run clean

all: build

setup:
	scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

bundle: configure
	cmake --build $(BUILD) -j $(JOBS) --target bundle

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Any sanitizer finding stops the test that made it, which then fails; a test
# that hangs instead is stopped after five minutes. Leaks count too, except
# the caches that system libraries keep for the process's life
# (scripts/lsan.supp); GTK's accessibility bridge, which keeps such memory
# as well and has no use in tests, is not loaded (NO_AT_BRIDGE).
test-sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DZUVANO_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  NO_AT_BRIDGE=1 \
	  ctest --output-on-failure --timeout 300 -j $(JOBS)

bench: build
	$(BUILD)/benches/zuvano_benches

run: build
	scripts/run $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)

# One command each: `make test` sets up, configures, builds and runs every test;
# `make run` sets up, builds and starts the program.
# Whatever builds first installs what the build needs (scripts/setup, quick
# when everything is there), so any of them works on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test bench run clean

all: build

setup:
	scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/benches/zuvano_benches

run: build
	scripts/run $(BUILD)

clean:
	rm -rf $(BUILD)

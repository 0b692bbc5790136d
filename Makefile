# One command each: `make test` sets up, configures, builds and runs every test;
# `make run` builds and starts the program.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test bench run clean

all: build

setup:
	scripts/setup

configure:
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: setup build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/benches/zuvano_benches

run: build
	scripts/run $(BUILD)

clean:
	rm -rf $(BUILD)

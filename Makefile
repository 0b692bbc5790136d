# One command each: `make test` sets up, configures, builds and runs every test;
# `make run` builds and starts the program; `make bundle` builds the movable
# "Zuvano App.app" folder and its update package in the build folder.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build bundle test bench run clean

all: build

setup:
	scripts/setup

configure:
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

bundle: configure
	cmake --build $(BUILD) -j $(JOBS) --target bundle

test: setup build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/benches/zuvano_benches

run: build
	scripts/run $(BUILD)

clean:
	rm -rf $(BUILD)

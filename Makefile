# One command each on a fresh Debian 12 machine: `make run`, `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure program build run test bench fuzz clean

all: build

deps:
	@scripts/install-deps

# WERROR=ON: a warning fails the build. `make test` (what CI runs) turns it
# on; the other goals keep the build tree's setting, off in a new tree, so
# that a user's `make run` is not stopped by a warning (another compiler
# may add some), and `make run` after `make test` rebuilds nothing.
WERROR ?=

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DQV_WERROR=$(WERROR)) >/dev/null

# The program and what it links, nothing else: no tests, benchmarks, fuzzers
# or ThreadSanitizer copies.
program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvane

# Everything, the tests and their ThreadSanitizer copies included.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: program
	./$(BUILD)/src/quorvane

test: WERROR = ON
test: build
	@scripts/run-tests $(BUILD)

# The benchmarks, the program and the bare window they measure it against.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvane qv_benchmarks
	@scripts/run-bench $(BUILD)

# Every libFuzzer target (fuzz/, clang) for FUZZ_SECONDS each; `make test` runs them briefly.
FUZZ_SECONDS ?= 60
fuzz: deps
	@scripts/run-fuzz $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)

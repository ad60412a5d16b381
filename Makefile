# The two set-up commands: `make run` and `make test`. Both install what is missing first:
# `make run` only what the program needs, so that a fresh machine shows its window in minutes.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps deps-run configure build run test bench package clean

deps:
	@bash scripts/install-deps.sh test

deps-run:
	@bash scripts/install-deps.sh run

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program: the tests, benchmarks and review pictures wait for `make test`.
run: deps-run configure
	@cmake --build $(BUILD) -j $(JOBS) --target quibbet
	./$(BUILD)/quibbet

test: build
	@bash scripts/run-tests.sh $(BUILD)

bench: build
	@bash scripts/run-bench.sh $(BUILD)

# Built as Debian builds it (dpkg-buildpackage, debian/), in a copy of the tree:
# $(BUILD)/quibbet_<version>_<arch>.deb and its -dbgsym package.
package: deps
	@bash scripts/build-deb.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan

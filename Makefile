# The set-up commands: `make run`, `make test` and the quick `make check`. Each installs what is
# missing first: `make run` only what the program needs, so that a fresh machine shows its window
# in minutes.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps deps-run configure build run test check screenshot bench package clean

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

# The quick tier, a few minutes from a built tree: the style check, the unit, widget, voice and
# artwork tests and one short end-to-end session.
check: build
	@bash scripts/run-tests.sh --quick $(BUILD)

# The picture of the main window in README.md (docs/main-window.png), drawn anew by the render
# test after a change to the window; the same test fails while the picture is out of date.
screenshot: configure
	@cmake --build $(BUILD) -j $(JOBS) --target render_test
	@cd $(BUILD) && QUIBBET_WRITE_PICTURE=1 ctest -R '^render_test$$' --output-on-failure

bench: build
	@bash scripts/run-bench.sh $(BUILD)

# Built as Debian builds it (dpkg-buildpackage, debian/), in a copy of the tree:
# $(BUILD)/quibbet_<version>_<arch>.deb and its -dbgsym package.
package: deps
	@bash scripts/build-deb.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan

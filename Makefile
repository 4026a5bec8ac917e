# The two commands: `make run` builds and starts Pipkin, `make test` builds
# and runs the whole test suite headless. Both install what is missing.
BUILD ?= build
JOBS ?= $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp"
# The build's own make runs below this one: keep its "Entering directory"
# lines out of the program's output.
MAKEFLAGS += --no-print-directory
# The tests' framework is needed only to build the tests: a first `make
# build` or `make run` configures without them, `make test` with them, and a
# build tree keeps what it was last configured with.
TEST_CONFIG ?= $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF)
# Where `make deb` leaves the packages.
DEB_DIR ?= $(BUILD)/deb

.PHONY: all build run test bench bench-lists deb deb-check clean

all: build

# Configures the build tree; `cmake --build` then builds what is asked.
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  $(TEST_CONFIG) >/dev/null

build:
	@scripts/ensure-packages build
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program and what it reads beside it: its web-process extension
# and its data files.
run:
	@if [ -z "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  echo "Pipkin needs a graphical session: DISPLAY is not set." >&2; exit 1; fi
	@scripts/ensure-packages build run
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) --target pipkin pipkin_data
	@$(BUILD)/app/pipkin

# Where the engine's sandbox cannot run (a chroot, say), the tests switch it
# off with WebKit's own variable; the program itself always asks for it.
test:
	@scripts/ensure-packages build run test
	@$(MAKE) build TEST_CONFIG=-DBUILD_TESTING=ON
	@cd $(BUILD) && \
	  if $(CURDIR)/scripts/sandbox-works tests/gui_tests; then sandbox=; else \
	    echo "The web engine's sandbox cannot run here: testing without it."; \
	    sandbox="env WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"; fi; \
	  $$sandbox $(XVFB) ctest --output-on-failure -j $(JOBS)

bench: build
	@scripts/ensure-packages run test
	bench/startup.sh $(BUILD)
	$(BUILD)/bench/blocklist/blocklist_bench
	$(BUILD)/bench/blocklist/compiled_list_bench
	$(XVFB) $(BUILD)/bench/surflog/surflog_bench
	$(BUILD)/bench/journal/journal_bench
	$(BUILD)/bench/journal/locked_journal_bench
	$(XVFB) $(BUILD)/bench/activity/activity_bench
	$(XVFB) $(BUILD)/bench/subresources/subresources_bench $(BUILD)/app
	$(XVFB) $(BUILD)/bench/gate/gate_bench $(BUILD)/app
	$(XVFB) $(BUILD)/bench/pending/pending_bench $(BUILD)/app \
	  $(BUILD)/bench/startup/reference_browser
	@$(MAKE) --no-print-directory bench-lists

# The program started with lists of a million entries and more, and
# pipkin-blocklist beside squidGuard; the compile alone beside its floor at
# 1M and 4.65M entries and on 5M-line lists of the hard shapes, and the
# checks of the worst shapes beside a pass over the address, and a small
# edit of a 1M and a 4.65M list in force beside its image against the whole
# compile. About ten minutes.
bench-lists: build
	@scripts/ensure-packages run test bench
	$(BUILD)/bench/blocklist/compiled_list_bench --sizes 1000000,4650000 \
	  --skip-shapes --large-shapes
	$(BUILD)/bench/blocklist/list_edit_bench --sizes 1000000,4650000
	$$(scripts/sandbox-works || \
	  echo env WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1) \
	  $(XVFB) $(BUILD)/bench/lists/lists_bench $(BUILD)/app

# The Debian package, built from a copy of the tree with
# `dpkg-buildpackage -us -uc -b`, tests included unless DEB_BUILD_OPTIONS and
# DEB_BUILD_PROFILES say nocheck. Neither target is part of `make test`.
deb:
	@scripts/ensure-packages build run deb \
	  $(if $(filter nocheck,$(DEB_BUILD_PROFILES)),,test)
	@scripts/deb-build $(DEB_DIR) $(JOBS)

# The package built afresh and checked: lintian (no error or warning
# allowed), desktop-file-validate and appstreamcli validate.
deb-check:
	@scripts/ensure-packages build run test deb
	@scripts/deb-check $(DEB_DIR) $(JOBS)

clean:
	rm -rf $(BUILD)

# The compiled image's and the list parser's tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, in a build tree of their own: no image,
# however damaged or forged, and no line of a list may make a check read
# outside what it was given or step into undefined behaviour. Not part of
# `make test`; a first run builds the tree, about five minutes.
ASAN_BUILD ?= $(BUILD)-asan
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=all \
  -fno-omit-frame-pointer
ASAN_TESTS := CompiledImageTest.*:Images/ForgedWalk.*:Cases/BlockListRules.*
ASAN_TESTS := $(ASAN_TESTS):BlockListFuzz.*:BlockListOracleTest.*
ASAN_TESTS := $(ASAN_TESTS):BlockListSummaryTest.*:*NormalPath*

.PHONY: test-asan
test-asan:
	@scripts/ensure-packages build test
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_TESTING=ON -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$(SANITIZE)" >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target addresscontrol_tests
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(ASAN_BUILD)/tests/addresscontrol_tests --gtest_filter='$(ASAN_TESTS)'

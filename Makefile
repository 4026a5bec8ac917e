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

build:
	@scripts/ensure-packages build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TEST_CONFIG) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/ensure-packages run
	@if [ -z "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  echo "Pipkin needs a graphical session: DISPLAY is not set." >&2; exit 1; fi
	@$(BUILD)/app/pipkin

# Where the engine's sandbox cannot run (a chroot, say), the tests switch it
# off with WebKit's own variable; the program itself always asks for it.
test:
	@scripts/ensure-packages build run test
	@$(MAKE) build TEST_CONFIG=-DBUILD_TESTING=ON
	@if scripts/sandbox-works; then :; else \
	  echo "The web engine's sandbox cannot run here: testing without it."; fi
	cd $(BUILD) && $$(../scripts/sandbox-works || \
	  echo env WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1) \
	  $(XVFB) ctest --output-on-failure -j $(JOBS)

bench: build
	@scripts/ensure-packages run test
	bench/startup.sh $(BUILD)
	$(BUILD)/bench/blocklist/blocklist_bench
	$(BUILD)/bench/blocklist/compiled_list_bench
	$(XVFB) $(BUILD)/bench/surflog/surflog_bench
	$(XVFB) $(BUILD)/bench/subresources/subresources_bench $(BUILD)/app
	$(XVFB) $(BUILD)/bench/gate/gate_bench $(BUILD)/app
	@$(MAKE) --no-print-directory bench-lists

# The program started with lists of a million entries and more, and
# pipkin-blocklist beside squidGuard; about four minutes.
bench-lists: build
	@scripts/ensure-packages run test bench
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

# SPDX-License-Identifier: AGPL-3.0-or-later
# Thin wrappers over scripts/setup and the CMake presets. Both main targets are idempotent:
# on a ready machine with nothing changed they only check and return.
PRESET   ?= release
VST3_DIR ?= $(HOME)/.vst3
LV2_DIR  ?= $(HOME)/.lv2
BIN_DIR  ?= $(HOME)/.local/bin
DATA_DIR ?= $(HOME)/.local/share
BUILD    := build/$(PRESET)
BUNDLE   := QuentaLabs Oveska.vst3
LV2      := QuentaLabs Oveska.lv2
ARTEFACTS = $(BUILD)/Oveska_artefacts/$(if $(filter debug,$(PRESET)),Debug,Release)

.PHONY: all setup setup-build configure configure-install build install install-files package check-package test check test-hosts record-digests \
	bench bench-arm64 fuzz clean setup-arm64 configure-arm64 check-arm64-render test-arm64

all: build

# Every target installs what the tests need too, except make install: building needs half of it.
setup:
	@scripts/setup
setup-build:
	@scripts/setup build

# A build folder that make install started has no tests, so that the build list of scripts/setup
# suffices for it; the targets that run them switch them on (the shell line takes a preset name).
tests_on = test -f build/$(1)/build.ninja && grep -qx 'OVESKA_BUILD_TESTS:BOOL=ON' build/$(1)/CMakeCache.txt \
	|| cmake --preset $(1) -DOVESKA_BUILD_TESTS=ON

configure: setup
	@$(call tests_on,$(PRESET))

configure-install: setup-build
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET) -DOVESKA_BUILD_TESTS=OFF

build: configure
	@cmake --build --preset $(PRESET)

# Builds what the install rules install (the three formats, the render tool, the guide), and
# nothing else; installs each where its users look (the VST3 in ~/.vst3 and its factory presets in
# ~/.vst3/presets, the LV2 with its presets in ~/.lv2, the app and oveska-render in ~/.local/bin,
# the app's desktop entry and icon, the man pages and the guide under ~/.local/share), then proves
# each installed copy works: the VST3 and the LV2 loaded through a host with audio run through
# them, the app started on a private X display, closed, and ended cleanly.
# The folders reach the shell through the environment, never pasted into a command line, so any
# name works: spaces, quotes, % or any letter.
export VST3_DIR LV2_DIR BIN_DIR DATA_DIR
install: install-files
	@scripts/with-xvfb $(BUILD)/tests/hosts/oveska-inspect "$$VST3_DIR/$(BUNDLE)" "$$LV2_DIR/$(LV2)" "$$BIN_DIR/oveska"

# What make install installs, without the checks: cmake --install, one component per folder
# (cmake/OveskaInstall.cmake), then what names the folders chosen: oveska-render's note of where
# the VST3 went, and the app's desktop entry (scripts/desktop-entry quotes any folder name).
install-files: configure-install
	@case "$(PRESET)" in release|debug) ;; *) echo "make install builds the release or debug preset, not $(PRESET)" >&2; exit 2;; esac
	@cmake --build --preset $(PRESET) --target oveska_install_build
	@cmake --install $(BUILD) --component vst3 --prefix "$$VST3_DIR"
	@cmake --install $(BUILD) --component vst3-presets --prefix "$$VST3_DIR/presets"
	@cmake --install $(BUILD) --component lv2 --prefix "$$LV2_DIR"
	@cmake --install $(BUILD) --component bin --prefix "$$BIN_DIR"
	@cmake --install $(BUILD) --component data --prefix "$$DATA_DIR"
	@realpath -ms "$$VST3_DIR/$(BUNDLE)" >"$$BIN_DIR/oveska-render.plugin"
	@scripts/desktop-entry "$$(realpath -ms "$$BIN_DIR")" "$$DATA_DIR/applications/oveska.desktop"
	@-command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$$DATA_DIR/applications"

# The release build's files as dist/oveska_<version>_amd64.deb and
# dist/oveska-<version>-linux-x86_64.tar.gz, with their SHA256SUMS, made by CPack from the same
# install rules. After make test it builds nothing: the release tree is already up to date.
# ARCH=arm64 packages the arm64 preset's cross build instead (scripts/setup-arm64 first):
# dist/oveska_<version>_arm64.deb and dist/oveska-<version>-linux-aarch64.tar.gz beside the x86-64
# ones, one SHA256SUMS over all four; the names and the dependencies follow the build's target.
PACKAGE_PRESET := $(if $(ARCH),$(ARCH),release)
package: setup $(if $(filter arm64,$(ARCH)),setup-arm64)
	@test -f build/$(PACKAGE_PRESET)/build.ninja || cmake --preset $(PACKAGE_PRESET)
	@scripts/package build/$(PACKAGE_PRESET) dist

# The packages checked as a user meets them (tests/package, the ctest label "package"): lintian,
# their files against the install rules, each format loaded from them with no build tree in sight,
# the tarball's install.sh in and out of a scratch home, make install into folders with awkward
# names, and (as root or with sudo) dpkg -i and dpkg -r for real. It makes the packages first.
check-package: configure
	@cmake --build --preset release --target oveska-inspect
	@scripts/run-tests package

# Builds everything and runs the whole test suite: the release build (unit, host, tool, real-time,
# concurrency and soak tests), the address/undefined-behaviour sanitizer build (unit and host tests,
# leak checks, the state fuzzer) and the thread-sanitizer build (concurrency); then packages the
# release build and checks the packages (the release build's tests labelled "package"). Of ARM64
# it runs the engine's tests (arm64_engine_tests, in the release build) and check-arm64-render
# (the arm64 render tool and VST3 against the release build's sound); the rest of ARM64 is
# test-arm64's.
test: setup
	@for preset in release asan tsan; do \
	    $(call tests_on,$$preset) || exit 1; \
	    cmake --build --preset $$preset || exit 1; \
	    scripts/run-tests $$preset || exit 1; \
	done
	@$(MAKE) --no-print-directory check-arm64-render
	@scripts/run-tests package

# The release build's tests only: the quick loop while working.
check: build
	@scripts/run-tests $(PRESET)

# The release build in every real host that runs here, as a release is tried: Ardour (a saved
# session, a VST3 preset from its menu), Audacity applying the LV2 through its scripting pipe,
# jalv on JACK, PipeWire's filter-chain and its JACK, lilv in the hosts' own terms, Debian's LV2
# validator (the ctest label real_host). make test runs them too, among the rest.
test-hosts: build
	@scripts/run-tests hosts

# Records the engine's digests (tests/unit/engine.digests, tests/fuzz/engine-corpus.digests) anew
# from this build, after a change of sound that is meant; the tests only ever check them.
record-digests: configure
	@cmake --build --preset $(PRESET) --target record-digests

# Measures the engine against its literal model (ns per stereo frame at 48 kHz), then counts the
# instructions per frame of the engine, the model and the built module in a host with callgrind.
bench: configure
	@cmake --build --preset $(PRESET) --target oveska-bench oveska-frame-cost
	@$(BUILD)/bench/oveska-bench --benchmark_min_time=0.2
	@bench/frame-cost $(BUILD)

# The engine's instructions per frame on ARM64, NEON and plain paths, counted under qemu-aarch64 by
# QEMU's insn plugin (built from Debian's qemu source the first time).
bench-arm64: setup
	@bench/arm64-frame-cost

# ARM64, cross-built on this machine (the arm64 preset, build/arm64) and tried under qemu-aarch64.
# scripts/setup-arm64 adds the arm64 architecture and its libraries to the machine; only these
# targets run it. Their renders are compared with the release build's own.
setup-arm64: setup
	@scripts/setup-arm64

configure-arm64: setup-arm64
	@$(call tests_on,release)
	@test -f build/arm64/build.ninja || cmake --preset arm64
	@cmake --build --preset release --target oveska-render

# Only the render tool and the VST3 built for ARM64, rendering the same sound as the release
# build's, bit for bit, by parameters and by presets: the quickest look at ARM64 beyond the
# engine's tests (make test runs it).
check-arm64-render: configure-arm64
	@cmake --build --preset arm64-render
	@scripts/run-tests arm64-render

# Every format built for ARM64, and the tests that can run under emulation: the processor's and
# the engine's unit tests, the VST3 through JUCE's host, the LV2 through lilv, the app's window,
# the render tool; then the arm64 packages made (as make package ARCH=arm64 makes them) and
# checked as the release build's are, their programs under the emulator. Too long for make test:
# the cross build compiles the framework twice more.
test-arm64: configure-arm64
	@cmake --build --preset arm64
	@scripts/run-tests arm64
	@scripts/run-tests arm64-package

# Fuzzes the engine against its model for FUZZ_SECONDS (an hour by default), with clang's optimised
# fuzz build rather than the sanitizer build that the test suite uses, so each second covers more
# audio. New inputs collect in build/fuzz/engine-corpus; a failure leaves its input there too, as
# build/fuzz/crash-* (and a slow one as build/fuzz/slow-unit-*), out of the source tree.
FUZZ_SECONDS ?= 3600
fuzz: setup
	@test -f build/fuzz/build.ninja || cmake --preset fuzz
	@cmake --build --preset fuzz
	@mkdir -p build/fuzz/engine-corpus
	@build/fuzz/tests/fuzz/oveska_engine_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=300 -max_len=1024 \
	    -print_final_stats=1 -artifact_prefix=build/fuzz/ build/fuzz/engine-corpus tests/fuzz/corpus/engine

clean:
	rm -rf build

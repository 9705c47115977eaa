# Thin wrappers over scripts/setup and the CMake presets. Both main targets are idempotent:
# on a ready machine with nothing changed they only check and return.
PRESET   ?= release
VST3_DIR ?= $(HOME)/.vst3
BUILD    := build/$(PRESET)
BUNDLE   := QuentaLabs Oveska.vst3

.PHONY: all setup configure build install test check bench fuzz clean

all: build

setup:
	@scripts/setup

configure: setup
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET)

build: configure
	@cmake --build --preset $(PRESET)

# Builds the plug-in, installs it where VST3 hosts look, and loads the installed copy through a host.
install: configure
	@cmake --build --preset $(PRESET) --target Oveska_VST3 oveska-inspect
	@mkdir -p "$(VST3_DIR)"
	@rm -rf "$(VST3_DIR)/$(BUNDLE).tmp"
	@cp -R "$(BUILD)/Oveska_artefacts/$(if $(filter debug,$(PRESET)),Debug,Release)/VST3/$(BUNDLE)" "$(VST3_DIR)/$(BUNDLE).tmp"
	@rm -rf "$(VST3_DIR)/$(BUNDLE)" && mv "$(VST3_DIR)/$(BUNDLE).tmp" "$(VST3_DIR)/$(BUNDLE)"
	@echo "Installed $(VST3_DIR)/$(BUNDLE)"
	@$(BUILD)/tools/oveska-inspect "$(VST3_DIR)/$(BUNDLE)"

# Builds everything and runs the whole test suite: the release build (unit, host, tool, real-time,
# concurrency and soak tests), the address/undefined-behaviour sanitizer build (unit and host tests,
# leak checks, the state fuzzer) and the thread-sanitizer build (concurrency).
test: setup
	@for preset in release asan tsan; do \
	    test -f build/$$preset/build.ninja || cmake --preset $$preset || exit 1; \
	    cmake --build --preset $$preset || exit 1; \
	    scripts/run-tests $$preset || exit 1; \
	done

# The release build's tests only: the quick loop while working.
check: build
	@scripts/run-tests $(PRESET)

# Measures the engine against its literal model (ns per stereo frame at 48 kHz), then counts the
# instructions per frame of the engine, the model and the built module in a host with callgrind.
bench: configure
	@cmake --build --preset $(PRESET) --target oveska-bench oveska-frame-cost
	@$(BUILD)/bench/oveska-bench --benchmark_min_time=0.2
	@bench/frame-cost $(BUILD)

# Fuzzes the engine against its model for FUZZ_SECONDS (an hour by default), with clang's optimised
# fuzz build rather than the sanitizer build that the test suite uses, so each second covers more
# audio. New inputs collect in build/fuzz/engine-corpus; a failure leaves its input as crash-*.
FUZZ_SECONDS ?= 3600
fuzz: setup
	@test -f build/fuzz/build.ninja || cmake --preset fuzz
	@cmake --build --preset fuzz
	@mkdir -p build/fuzz/engine-corpus
	@build/fuzz/tests/fuzz/oveska_engine_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=300 -max_len=1024 \
	    -print_final_stats=1 build/fuzz/engine-corpus tests/fuzz/corpus/engine

clean:
	rm -rf build

# Thin wrappers over scripts/setup and the CMake presets. Both main targets are idempotent:
# on a ready machine with nothing changed they only check and return.
PRESET   ?= release
VST3_DIR ?= $(HOME)/.vst3
BUILD    := build/$(PRESET)
BUNDLE   := QuentaLabs Oveska.vst3

.PHONY: all setup configure build install test bench clean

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

# Builds everything and runs the whole test suite.
test: build
	@scripts/run-tests $(PRESET)

# Measures the engine against its literal model (ns per stereo frame at 48 kHz).
bench: configure
	@cmake --build --preset $(PRESET) --target oveska-bench
	@$(BUILD)/bench/oveska-bench --benchmark_min_time=0.2

clean:
	rm -rf build

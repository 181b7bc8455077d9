# Thin wrappers over the CMake commands; each one does its own set-up first.
BUILD_DIR   ?= build
WIN_DIR     ?= build-windows
FUZZ_DIR    ?= build-fuzz
FUZZ_SECONDS ?= 60
BUILD_TYPE  ?= Release
JOBS        ?= $(shell nproc)
VST3_DIR    ?= $(HOME)/.vst3
DEMO_DIR    := $(BUILD_DIR)/demo
QUILLORA    := $(BUILD_DIR)/bin/quillora

.PHONY: all setup configure build test demo install windows fuzz-build fuzz clean

all: build

setup:
	@bash cmake/setup-debian.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DQUILLORA_WINDOWS_BUILD=$(abspath $(WIN_DIR))/build >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

# The Windows build is part of the suite: its tests run it under Wine. So are
# the fuzz targets: each replays its corpus and fuzzes for a few seconds.
test: build windows fuzz-build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS) --timeout 600
	@ctest --test-dir $(FUZZ_DIR) --output-on-failure --parallel $(JOBS) --timeout 600

install: build
	@mkdir -p $(VST3_DIR)
	@rm -rf $(VST3_DIR)/Quillora.vst3
	@cp -RL $(BUILD_DIR)/bin/Quillora.vst3 $(VST3_DIR)/Quillora.vst3
	@echo "installed $(VST3_DIR)/Quillora.vst3"

demo: install
	@mkdir -p $(DEMO_DIR)
	@$(QUILLORA) demo-mix $(DEMO_DIR)/demo-in.wav
	@$(QUILLORA) render --plugin $(VST3_DIR)/Quillora.vst3 $(DEMO_DIR)/demo-in.wav $(DEMO_DIR)/demo-out.wav \
		--plot $(DEMO_DIR)/demo-gain.png
	@echo "demo: $(DEMO_DIR)/demo-in.wav -> $(DEMO_DIR)/demo-out.wav, picture $(DEMO_DIR)/demo-gain.png"
	@echo "Auto setting for the demo mix:"
	@$(QUILLORA) analyse $(DEMO_DIR)/demo-in.wav
	@$(QUILLORA) render --plugin $(VST3_DIR)/Quillora.vst3 $(DEMO_DIR)/demo-in.wav $(DEMO_DIR)/demo-auto.wav --auto >/dev/null
	@echo "demo: Auto render $(DEMO_DIR)/demo-auto.wav"

# The Windows x64 VST3 and CLI, cross-built with MinGW-w64.
windows:
	@bash cmake/setup-windows.sh $(abspath $(WIN_DIR))/deps
	@cmake -S . -B $(WIN_DIR)/build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) \
		-DQUILLORA_MINGW_PREFIX=$(abspath $(WIN_DIR))/deps >/dev/null
	@cmake --build $(WIN_DIR)/build --parallel $(JOBS) --target Quillora_VST3 quillora
	@echo "windows: $(WIN_DIR)/build/plugin/Quillora_artefacts/Release/VST3/Quillora.vst3"

# The libFuzzer targets, built with clang under ASan + UBSan in a tree of their own.
fuzz-build: setup
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLORA_FUZZ=ON \
		-DQUILLORA_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ_DIR) --parallel $(JOBS) --target fuzzers

# Fuzzes each target for FUZZ_SECONDS; findings land in $(FUZZ_DIR)/tests/fuzz/artifacts.
fuzz: fuzz-build
	@cmake --build $(FUZZ_DIR) --target run_fuzzers

clean:
	@rm -rf $(BUILD_DIR) $(WIN_DIR) $(FUZZ_DIR)

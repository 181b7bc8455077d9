# Thin wrappers over the CMake commands; each one does its own set-up first.
BUILD_DIR   ?= build
BUILD_TYPE  ?= Release
JOBS        ?= $(shell nproc)
VST3_DIR    ?= $(HOME)/.vst3
DEMO_DIR    := $(BUILD_DIR)/demo
QUILLORA    := $(BUILD_DIR)/bin/quillora

.PHONY: all setup configure build test demo install clean

all: build

setup:
	@bash cmake/setup-debian.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS) --timeout 600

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

clean:
	@rm -rf $(BUILD_DIR)

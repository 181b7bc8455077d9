# Thin wrappers over the CMake commands; each one does its own set-up first.
BUILD_DIR   ?= build
WIN_DIR     ?= build-windows
FUZZ_DIR    ?= build-fuzz
FUZZ_SECONDS ?= 60
TSAN_DIR    ?= build-tsan
BUILD_TYPE  ?= Release
JOBS        ?= $(shell nproc)
VST3_DIR    ?= $(HOME)/.vst3
LV2_DIR     ?= $(HOME)/.lv2
DEMO_DIR    := $(BUILD_DIR)/demo
QUILLORA    := $(BUILD_DIR)/bin/quillora
# Nothing the build runs (JUCE's juceaide, the LV2 helper that loads the
# plug-in to write its Turtle files) needs a display: a display that cannot
# exist keeps each of them off whatever X server answers, a test's included.
NO_DISPLAY  := env DISPLAY=:-1

.PHONY: all setup configure build test demo install windows package fuzz-build fuzz sanitize sanitize-address sanitize-thread sanitize-ci clean

all: build

setup:
	@bash cmake/setup-debian.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DQUILLORA_WINDOWS_BUILD=$(abspath $(WIN_DIR))/build >/dev/null

build: configure
	@$(NO_DISPLAY) cmake --build $(BUILD_DIR) --parallel $(JOBS)

# The Windows build is part of the suite: its tests run it under Wine. So are
# the fuzz targets: each replays its corpus and fuzzes for a few seconds, and
# the two installers, which the tests install and remove.
test: build windows fuzz-build package
	@ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS) --timeout 600
	@ctest --test-dir $(FUZZ_DIR) -R '^Fuzz\.' --output-on-failure --parallel $(JOBS) --timeout 600

install: build
	@mkdir -p $(VST3_DIR)
	@rm -rf $(VST3_DIR)/Quillora.vst3
	@cp -RL $(BUILD_DIR)/bin/Quillora.vst3 $(VST3_DIR)/Quillora.vst3
	@echo "installed $(VST3_DIR)/Quillora.vst3"
	@mkdir -p $(LV2_DIR)
	@rm -rf $(LV2_DIR)/Quillora.lv2
	@cp -RL $(BUILD_DIR)/bin/Quillora.lv2 $(LV2_DIR)/Quillora.lv2
	@echo "installed $(LV2_DIR)/Quillora.lv2"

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

# The Windows x64 VST3s (Quillora and its console) and CLI, cross-built with MinGW-w64.
windows:
	@bash cmake/setup-windows.sh $(abspath $(WIN_DIR))/deps
	@cmake -S . -B $(WIN_DIR)/build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake) \
		-DQUILLORA_MINGW_PREFIX=$(abspath $(WIN_DIR))/deps >/dev/null
	@$(NO_DISPLAY) cmake --build $(WIN_DIR)/build --parallel $(JOBS) --target Quillora_VST3 QuilloraConsole_VST3 quillora desktop-settings
	@echo "windows: $(WIN_DIR)/build/plugin/Quillora_artefacts/Release/VST3/Quillora.vst3"
	@echo "windows: $(WIN_DIR)/build/consoleplugin/QuilloraConsole_artefacts/Release/VST3/QuilloraConsole.vst3"

# The Debian package and the Windows installer, into dist/.
package: build windows
	@$(NO_DISPLAY) cmake --build $(BUILD_DIR) --target packages

# The libFuzzer targets, built with clang under ASan + UBSan in a tree of their own.
fuzz-build: setup
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLORA_FUZZ=ON \
		-DQUILLORA_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@$(NO_DISPLAY) cmake --build $(FUZZ_DIR) --parallel $(JOBS) --target fuzzers

# Fuzzes each target for FUZZ_SECONDS; findings land in $(FUZZ_DIR)/tests/fuzz/artifacts.
fuzz: fuzz-build
	@$(NO_DISPLAY) cmake --build $(FUZZ_DIR) --target run_fuzzers

# The tests under AddressSanitizer + UndefinedBehaviorSanitizer, built in the
# fuzz tree on the same sanitized clang build of JUCE and the plug-in; the
# threaded tests (link, Auto, processor with its link) under ThreadSanitizer.
# The allocation trap of test_realtime replaces the allocator that ASan owns,
# and the Windows tests need the Windows build: neither runs here.
ASAN_TESTS  := test_dsp test_plugin test_reseau test_autoreglage test_host test_cli
TSAN_TESTS  := test_reseau test_autoreglage test_plugin
CI_TESTS    := test_reseau test_autoreglage
CI_TSAN_DIR ?= build-tsan-small
SANITIZE_SUPP := $(abspath tests/sanitize)
ASAN_ENV    := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
	LSAN_OPTIONS=suppressions=$(SANITIZE_SUPP)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV    := TSAN_OPTIONS=suppressions=$(SANITIZE_SUPP)/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0
TSAN_CONFIGURE := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLORA_SANITIZE=thread \
	-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
	-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG"
SANITIZE_CTEST := --output-on-failure --parallel $(JOBS) --timeout 900
only_tests   = -L '^($(subst $(space),|,$(strip $(1))))$$'
space       := $(subst ,, )

sanitize: sanitize-address sanitize-thread

sanitize-address: fuzz-build
	@$(NO_DISPLAY) cmake --build $(FUZZ_DIR) --parallel $(JOBS) --target $(ASAN_TESTS)
	@env $(ASAN_ENV) ctest --test-dir $(FUZZ_DIR) $(SANITIZE_CTEST) $(call only_tests,$(ASAN_TESTS))

sanitize-thread: setup
	@cmake -S . -B $(TSAN_DIR) $(TSAN_CONFIGURE) >/dev/null
	@$(NO_DISPLAY) cmake --build $(TSAN_DIR) --parallel $(JOBS) --target $(TSAN_TESTS)
	@env $(TSAN_ENV) ctest --test-dir $(TSAN_DIR) $(SANITIZE_CTEST) $(call only_tests,$(TSAN_TESTS))

# What CI runs besides make test: the link and Auto tests under both, kept
# small. ASan + UBSan reuse the fuzz tree that make test builds; TSan runs the
# link and analysis tests of a tree built on three JUCE modules only.
sanitize-ci: fuzz-build
	@$(NO_DISPLAY) cmake --build $(FUZZ_DIR) --parallel $(JOBS) --target $(CI_TESTS)
	@env $(ASAN_ENV) ctest --test-dir $(FUZZ_DIR) $(SANITIZE_CTEST) $(call only_tests,$(CI_TESTS))
	@cmake -S . -B $(CI_TSAN_DIR) $(TSAN_CONFIGURE) -DQUILLORA_LINK_AND_ANALYSIS_ONLY=ON >/dev/null
	@$(NO_DISPLAY) cmake --build $(CI_TSAN_DIR) --parallel $(JOBS)
	@env $(TSAN_ENV) ctest --test-dir $(CI_TSAN_DIR) $(SANITIZE_CTEST)

clean:
	@rm -rf $(BUILD_DIR) $(WIN_DIR) $(FUZZ_DIR) $(TSAN_DIR) $(CI_TSAN_DIR) dist

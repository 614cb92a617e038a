# Thin wrapper over CMake for the two everyday jobs.
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: build demo test sanitize bench clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The main job on the bundled molecule: a space-filling picture in default.png.
demo: build
	./$(BUILD)/bin/molhost spacefill data/default.pdb --png default.png

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_EXTRA=-DMOLSUITE_SANITIZE=ON

bench: build
	./$(BUILD)/bin/bench_render && ./$(BUILD)/bin/bench_plot && ./$(BUILD)/bin/bench_png

clean:
	rm -rf build build-sanitize

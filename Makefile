# Thin wrapper over CMake for the two everyday jobs.
JOBS ?= $(shell nproc)
BUILD ?= build
# WERROR=1 takes every compiler warning for an error (CI does).
WERROR ?=
WERROR_FLAG = -DMOLSUITE_WERROR=$(if $(WERROR),ON,OFF)

.PHONY: build demo programs install package test sanitize clang fuzz fuzz-build bench clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAG) $(CMAKE_EXTRA) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The main job on the bundled molecule: a space-filling picture in default.png. Every program and
# file the README's jobs use is built for it (molhost, its programs and helpers, the manual
# page), none of the tests.
demo: programs
	$(BUILD)/bin/molhost spacefill data/default.pdb --png default.png

programs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_EXTRA) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target programs

# Installs what the build made (PREFIX=DIR for another place than /usr/local).
install: programs
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package, molhost_VERSION_ARCH.deb, here.
package: programs
	rm -f $(BUILD)/package/molhost_*.deb
	cd $(BUILD) && cpack -G DEB
	cp $(BUILD)/package/molhost_*.deb .

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built by clang with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_EXTRA="-DMOLSUITE_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++-14"

# The same tests built by clang.
clang:
	$(MAKE) test BUILD=build-clang CMAKE_EXTRA=-DCMAKE_CXX_COMPILER=clang++-14

# Every fuzz target, built with clang in build-fuzz, run SECONDS seconds each (fuzz/run.sh).
SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
fuzz: fuzz-build
	fuzz/run.sh build-fuzz $(SECONDS)

fuzz-build:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DMOLSUITE_FUZZ=ON $(WERROR_FLAG) >/dev/null
	cmake --build build-fuzz -j $(FUZZ_JOBS) --target fuzz_all

bench: build
	./$(BUILD)/bin/bench_render && ./$(BUILD)/bin/bench_plot && ./$(BUILD)/bin/bench_png && ./$(BUILD)/bin/bench_load && ./$(BUILD)/bin/bench_svg && ./$(BUILD)/bin/bench_confine

clean:
	rm -rf build build-sanitize build-clang build-fuzz

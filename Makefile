# The two commands of the README: `make demo` and `make test`. Everything else is a helper.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
DEB_BUILD   ?= build-deb
WIN_BUILD   ?= build-windows
BUILD_TYPE  ?= RelWithDebInfo
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 5
FUZZ_LONG_SECONDS ?= 600

.PHONY: all setup configure build translations test test-sanitize fuzz fuzz-build fuzz-long demo run bench soak deb \
	setup-windows windows windows-package test-windows clean

all: build

setup:
	scripts/setup

# The Windows cross build's tools (MinGW-w64, Wine, NSIS) and Qt built for MinGW into
# ~/.cache/serload (up to an hour the first time); prints Qt's prefix last.
setup-windows:
	scripts/setup-windows

# serload.exe, serload-cli.exe and the Windows tests cross-built with MinGW-w64 into $(WIN_BUILD),
# the programs in $(WIN_BUILD)/bin with the DLLs they need; this build gives the icon and
# korvan-sim, the device of the end-to-end rows.
windows: setup-windows build
	scripts/build-windows $(WIN_BUILD) $(BUILD)

# The Windows package (scripts/package-windows): $(WIN_BUILD)/serload-<version>-win64.zip, a folder
# that runs where it is unpacked, and $(WIN_BUILD)/serload-<version>-setup.exe, a per-user installer.
windows-package: windows
	scripts/package-windows $(WIN_BUILD) $(BUILD)

# The Windows tests under Wine: the unit and widget tests that do not need Linux, then
# serload-cli.exe end to end against korvan-sim on a COM5 of its own, and the package unpacked,
# installed and uninstalled (scripts/test-windows), and serload.exe driven by keys and clicks on
# an X server of its own (scripts/test-windows-gui).
test-windows: windows-package
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# After a text changed: lupdate brings translations/serload_hu.ts up to date with the sources;
# then fill in the Hungarian (Qt Linguist, or any editor) until tst_catalogue passes.
translations: configure
	cmake --build $(BUILD) --target update_translations

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSERLOAD_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang), each run for FUZZ_SECONDS.
fuzz: fuzz-build
	scripts/run-fuzzers $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)

fuzz-build: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSERLOAD_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The same targets for FUZZ_LONG_SECONDS in all (shared evenly), each going on from its corpus in
# fuzz-corpus/<target>. By hand, not in CI.
fuzz-long: fuzz-build
	scripts/run-fuzzers --total $(FUZZ_BUILD)/fuzz $(FUZZ_LONG_SECONDS) fuzz-corpus

demo: build
	scripts/demo $(BUILD)

# The window alone, with the Settings.ini beside the programs in the build tree ($(BUILD)/bin).
run: build
	$(BUILD)/bin/serload

bench: build
	bench/upload $(BUILD) $(WIN_BUILD)

# Hundreds of uploads with random device faults, in one process and through serload-cli: verdicts,
# descriptors, memory, processes and ptys (about five minutes; not part of `make test`).
soak: build
	$(BUILD)/bench/soak

# The Debian package, from a Release build of its own: $(DEB_BUILD)/serload_<version>_<arch>.deb.
deb: setup
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/serload_*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD) $(WIN_BUILD)

# The two ways in: `make run` starts the program, `make test` runs every test.
# Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps configure format bench fuzz test-sanitize test-tsan test-pcre2 package \
	windows test-windows bench-windows test-pcre2-windows

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/regex-filter

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# A Debian package of the program in build/.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# Optimised build of its own; prints tables of timings against grep, ripgrep and ugrep, each a
# whole process, on one core, two and all (see bench/run.py). BENCH_ARGS passes options to it:
# `make bench BENCH_ARGS="--tables one"` runs the one-core table alone.
BENCH_ARGS ?=
bench:
	scripts/install-deps --bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target make_corpus bench_filter bench_open bench_floor \
		regex-filter bench_cancel bench_reopen bench_slow_lines bench_worst_line
	bench/run.py build-bench $(BENCH_ARGS)

# Every fuzz target for FUZZ_SECONDS each (libFuzzer, clang), from the seeds in fuzz/corpus.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DREGEX_FILTER_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_lines fuzz_matcher fuzz_block_search
	scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B build-sanitize -DREGEX_FILTER_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
		ctest --output-on-failure -j $(JOBS)

# The whole test suite built with ThreadSanitizer, against a oneTBB built with it from Debian's
# source of the installed version (scripts/build-tsan-tbb, cached outside the tree), so that its
# hand-offs between threads count. tests/tsan.supp names the libraries whose reports are not ours.
# Thread leaks go unreported: the tests' child processes end by _exit, which joins no thread, and
# a child of a process with threads inherits those that had ended but were not yet joined. Our
# own threads are std::thread and std::jthread objects that their owners join (none is
# detached), so a thread of ours could only leak with its owner, which the leak check of
# `make test-sanitize` reports.
# Left out: the sweep of 25 random texts (a case each) through every road runs for over a quarter
# of an hour of CPU under ThreadSanitizer, and the load's and the parallel search's own tests take
# the same roads there. And the opened file's tests whose writer waits for the lease break's
# signal on a bare wait: run each alone, as CTest runs them, ThreadSanitizer held that signal back
# past the system's 45 s lease break time in 11 of 60 runs on a busy machine (none of 60 without
# it); the window's tests of a file changed elsewhere take the same road through an event loop.
TSAN_OPTIONS_FOR_TESTS = suppressions=$(CURDIR)/tests/tsan.supp report_thread_leaks=0
TSAN_LEFT_OUT = ^Seeds/SearchLinesOfRandomText\.GivesTheResultsOfEachLineAlone/|^OpenedFileTest\.|^Copies/CopyNotMade\.
test-tsan: deps
	cmake -S . -B build-tsan -DREGEX_FILTER_TSAN=ON -DTBB_DIR="$$(scripts/build-tsan-tbb)"
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="$(TSAN_OPTIONS_FOR_TESTS)" \
		ctest --output-on-failure -j $(JOBS) -E '$(TSAN_LEFT_OUT)'

# The core (base, matcher, filter) and its tests for 64-bit Windows, cross-built with MinGW-w64
# into build-windows/, each test one .exe; the libraries it needs are cross-built once into the
# cache (scripts/windows-deps). Listing a test program's tests runs it under Wine already, with
# one Wine server kept for the whole build (scripts/wine-run --keep).
WINDOWS_BUILD_DIR ?= build-windows
windows:
	scripts/install-deps --windows
	cmake -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DREGEX_FILTER_WINDOWS_DEPS="$$(scripts/windows-deps $(JOBS))"
	scripts/wine-run --keep cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

# Every test of the Windows build, under Wine, with one Wine server kept for the whole run.
test-windows: windows
	scripts/wine-run --keep ctest --test-dir $(WINDOWS_BUILD_DIR) --output-on-failure -j $(JOBS)

# Both roads of the program against the library's own reading over PCRE2's own test data, from
# Debian's source package of the installed version (see tests/pcre2/run.py).
test-pcre2: build
	tests/pcre2/run.py $(BUILD_DIR)

# The same over the Windows build under Wine, whose PCRE2 is built from Debian's source without
# the fixes of the Linux build's binary: its roads against its own library's reading, and that
# library beside the Linux build's in the C locale (see tests/pcre2/run.py).
test-pcre2-windows: build windows
	scripts/wine-run --keep tests/pcre2/run.py $(BUILD_DIR) --windows $(WINDOWS_BUILD_DIR)

# bench_filter of the Windows build under Wine against the Linux build's, both optimised, on the
# bench's log, in turns: a sanity figure, as Wine's calls are not Windows' (see bench/windows.py).
WINDOWS_BENCH_DIR ?= build-windows-bench
bench-windows:
	scripts/install-deps --windows
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS) --target make_corpus bench_filter
	cmake -S . -B $(WINDOWS_BENCH_DIR) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DREGEX_FILTER_WINDOWS_DEPS="$$(scripts/windows-deps $(JOBS))"
	cmake --build $(WINDOWS_BENCH_DIR) -j $(JOBS) --target bench_filter
	scripts/wine-run --keep bench/windows.py build-bench $(WINDOWS_BENCH_DIR)

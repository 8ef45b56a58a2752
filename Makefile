# The front door: `make run` and `make test` install what is missing, build and go.
BUILD ?= build
CLANG_BUILD ?= build-clang
BENCH_BUILD ?= build-bench
BENCH_RUNS ?= 15
FUZZ_BUILD ?= build-fuzz
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test test-clang test-sanitize fuzz bench screenshots approve deb clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD)/shell/drumwater

test: build test-clang
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The core alone, built with clang too: fault detection must hold under both compilers' optimisers.
test-clang: deps
	cmake -S . -B $(CLANG_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DCORE_ONLY=ON
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test again with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer; any report
# fails its test. Leak suppressions (system libraries only) are in tests/lsan.supp.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen \
		ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
		ctest --output-on-failure -j $(JOBS)

# The core's libFuzzer targets (clang), two at a time for FUZZ_SECONDS each (600 unless set); what
# grows coverage is merged into fuzz/corpus, which `make test` replays.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target read_number_fuzz format_fixed_fuzz \
		ammonia_solver_fuzz filtered_solver_fuzz
	scripts/fuzz.sh $(FUZZ_BUILD)

# The core's figures, then the program's against a bare Qt reference (bench/program_bench.sh).
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORE_ONLY=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target core_bench drumwater reference run_bench journal_bench \
		journal_window_bench journal_server_window_bench xwatch server_recorder
	$(BENCH_BUILD)/bench/core_bench
	bench/program_bench.sh $(BENCH_BUILD) $(BENCH_RUNS)
	bench/cli_bench.sh $(BENCH_BUILD)
	bench/record_bench.sh $(BENCH_BUILD)
	bench/server_bench.sh $(BENCH_BUILD)

screenshots: build
	scripts/screenshots.sh $(BUILD)

# Once the differences `make test` left in $(BUILD)/tests/approval/ have been looked at: every
# window's actual picture becomes its approved one in tests/approved/.
approve: build
	cd $(BUILD) && APPROVE=1 QT_QPA_PLATFORM=offscreen ctest -R '^(approval_test|journal_window_approval_test.*)$$' -V

# The Debian package (drumwater_<version>_<arch>.deb in $(BUILD)), stripped, and checked by lintian.
deb: build
	rm -f $(BUILD)/drumwater_*.deb
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error,warning $(BUILD)/drumwater_*.deb

clean:
	rm -rf $(BUILD) $(CLANG_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD)

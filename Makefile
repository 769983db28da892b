# Thin wrapper over the setup script, CMake and CTest.
JOBS ?= $(shell nproc)
# Most tests spend their time waiting on sockets, timers and the processes
# they start rather than on the CPU, so more of them run at once than there
# are CPUs.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 4 )))
BUILD ?= build/release
TYPE ?= RelWithDebInfo

.PHONY: setup build test check run asan tsan fuzz clean cert

setup:
	@./scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@$(MAKE) --no-print-directory check BUILD=$(BUILD)

# The suite of a build made before, without building it again.
check:
	@cd $(BUILD) && ctest -j $(TEST_JOBS) --output-on-failure --timeout 300

# The server finds its configuration at ../data/config.trj relative to the
# working directory when TARNVEL_DIR is unset, so it runs from inside data/.
run: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(TYPE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target server
	@[ -f data/tls/cert.pem ] || echo "TLS: run \`make cert\` for a self-signed pair, then set TLS.Port (say 4443) in data/config.trj"
	@cd data && exec $(abspath $(BUILD))/src/cmd/server/server

# A self-signed certificate and key for local TLS, in data/tls/ (ignored by
# git). An existing pair is kept; remove data/tls/ for a new one.
cert:
	@./scripts/make-cert data/tls

asan:
	@$(MAKE) --no-print-directory test BUILD=build/asan TYPE=asan

tsan:
	@$(MAKE) --no-print-directory test BUILD=build/tsan TYPE=tsan

# Coverage-guided fuzzing of the parsers that take outside bytes, FUZZ_TIME
# seconds per target (scripts/fuzz says more).
FUZZ_TIME ?= 60
fuzz: setup
	@FUZZ_TIME=$(FUZZ_TIME) ./scripts/fuzz

clean:
	rm -rf build

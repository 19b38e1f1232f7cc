# Two commands for a fresh Debian 12 machine: `make run` and `make test`.
BUILD := build/release
SANITIZE := build/sanitize
CMAKE_FLAGS := -G Ninja -DLEDGROVE_FRONTEND_DIST=$(CURDIR)/web/dist

.PHONY: all deps web shell sanitize run test test-unit test-sanitize test-web test-browser test-e2e bench clean

all: shell

deps:
	./scripts/install-deps.sh

web: deps
	npm --prefix web run build

shell: web
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

sanitize: web
	cmake -S . -B $(SANITIZE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DLEDGROVE_SANITIZE=ON
	cmake --build $(SANITIZE)

run: shell
	./scripts/run.sh

test: test-unit test-sanitize test-web test-browser test-e2e test-service

test-unit: shell
	ctest --test-dir $(BUILD) --output-on-failure

test-sanitize: sanitize
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(SANITIZE) --output-on-failure

test-web: deps
	npm --prefix web test

# The sign-in tests start the service, so it is built first.
test-browser: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) --target ledgrove-service
	LEDGROVE_SERVICE_BIN=$(CURDIR)/$(BUILD)/service/ledgrove-service npm --prefix web run test:browser

test-e2e: shell
	./scripts/with-display.sh node --test --test-concurrency=1 --test-timeout=60000 shell/tests/e2e/

bench: shell
	./shell/bench/startup.sh

clean:
	rm -rf build web/dist

# The data service stand-in: build it, run the data client against it, fuzz the parser for a minute.
.PHONY: test-service
test-service: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) --target ledgrove-service
	LEDGROVE_SERVICE_BIN=$(CURDIR)/$(BUILD)/service/ledgrove-service npm --prefix web run test:service
	./service/fuzz/run-fuzz.sh 60

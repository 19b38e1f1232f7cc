# Two commands for a fresh Debian 12 machine: `make run` and `make test`.
# Each step redoes only what its inputs changed, so a second `make run` starts at once.
BUILD := build/release
SANITIZE := build/sanitize
CMAKE_FLAGS := -G Ninja -DLEDGROVE_FRONTEND_DIST=$(CURDIR)/web/dist
SERVICE_BIN := $(CURDIR)/$(BUILD)/service/ledgrove-service

# What the front end's build reads: everything under web/ but dependencies, outputs and
# what the tests leave behind (the browser tests keep a result cache in a node_modules).
WEB_INPUTS := $(shell find web \( -name node_modules -o -path web/dist -o -path web/test-results \
  -o -path web/tests/browser/dist \) -prune -o -type f -print)
WEB_BUILT := web/dist/index.html
# The one front end the browser and WebDriver tests copy for each service they start.
WEB_TEST_BUILT := web/test-results/frontend-template/index.html
JOBS := $(shell nproc)
# A copy of the outputs file the front end was last built with (empty for none).
WEB_OUTPUTS_USED := build/web-outputs.json

.PHONY: all deps lint format web test-frontend shell window e2e-shell sanitize service run test test-unit unity-names test-sanitize test-web test-browser test-e2e bench clean package test-package FORCE

all: shell

deps:
	./scripts/install-deps.sh

# The formatters and the linter: `lint` fails on a file a formatter would change or a lint
# finding, `format` rewrites what the formatters would change.
lint: deps
	./scripts/lint.sh

format: deps
	./scripts/lint.sh fix

web: $(WEB_BUILT)

$(WEB_BUILT): $(WEB_INPUTS) $(WEB_OUTPUTS_USED) | deps
	npm --prefix web run build

test-frontend: $(WEB_TEST_BUILT)

$(WEB_TEST_BUILT): $(WEB_INPUTS) | deps
	npm --prefix web run build:test-frontend

# Rewritten only when the outputs file appears, changes or goes, so only then is the
# front end rebuilt for it.
$(WEB_OUTPUTS_USED): FORCE
	@mkdir -p $(@D)
	@if [ -f web/amplify_outputs.json ]; then src=web/amplify_outputs.json; else src=/dev/null; fi; \
	  cmp -s "$$src" $@ || cp "$$src" $@

# Configured once (and again when these flags change); afterwards the build itself re-runs
# cmake when a CMake file changes. cmake leaves an unchanged build.ninja alone, hence touch.
$(BUILD)/build.ninja: Makefile | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	touch $@

# Only the tests build the sanitizer tree, so a warning fails it whatever the compiler.
# The sanitizer tree builds beside the rest at a lower priority, so its CPU counts more than
# its length: larger batches parse the heavy headers fewer times (a fifth less CPU).
$(SANITIZE)/build.ninja: Makefile | deps
	cmake -S . -B $(SANITIZE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DLEDGROVE_SANITIZE=ON -DLEDGROVE_WERROR=ON \
	  -DLEDGROVE_UNITY_BATCH=48 -DLEDGROVE_UNITY_BATCH_TESTS=24
	touch $@

shell: $(WEB_BUILT) $(BUILD)/build.ninja
	cmake --build $(BUILD)

sanitize: $(SANITIZE)/build.ninja
	cmake --build $(SANITIZE)

service: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target ledgrove-service

# The front end carries the local service's address, so its outputs file is written
# before the front end is built, and the shell built after it. Only the two programs the
# window needs are built, not the test programs. Without a display nothing is built.
run:
	@./scripts/run.sh check-display
	@$(MAKE) --no-print-directory service
	./scripts/run.sh outputs
	@$(MAKE) --no-print-directory window
	./scripts/run.sh

window: $(WEB_BUILT) $(BUILD)/build.ninja
	cmake --build $(BUILD) --target ledgrove-service ledgrove-shell

# Each build and suite is a stage of its own, timed; the table comes at the end. The
# sanitizer build and its tests start once the packages are in, beside everything else at a
# lower priority: they fill what the front end's build, the release tree's link steps and
# the suites that mostly wait on pages leave of the cores. The formatting and lint checks
# come first, so a slip fails in seconds.
test:
	@MAKE="$(MAKE)" ./scripts/test-stages.sh deps \
	  --beside sanitize test-sanitize -- \
	  lint web shell test-frontend test-unit test-web test-browser test-e2e test-service

# Every test ctest lists, in a few processes a program (see the script); a single test
# still runs with `ctest --test-dir $(BUILD) -R <name>`.
test-unit: shell unity-names
	node scripts/gtest-shards.mjs $(BUILD) $(JOBS)

# A file-local helper name two batched units share clashes, or silently overloads, in a unity
# batch: read from the sources in a moment, rather than by a build without batches.
unity-names:
	python3 scripts/unity-names.py

test-sanitize: sanitize
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 node scripts/gtest-shards.mjs $(SANITIZE) $(JOBS)

test-web: deps
	npm --prefix web test

# The sign-in tests start the service, so it is built first (through `shell`, as every
# test target does, so that `make -j` never runs two builds of the release tree at once).
# They read the front end that `web` built: building it again would hand the shell new
# files to embed.
test-browser: shell $(WEB_BUILT) $(WEB_TEST_BUILT)
	LEDGROVE_SERVICE_BIN=$(SERVICE_BIN) npm --prefix web run test:browser:built

# The window the WebDriver tests drive over the test front end, built once before any of
# them starts: each test hands it its own service's outputs file when it starts it.
e2e-shell: shell $(WEB_TEST_BUILT)
	node web/tests/frontEndTemplate.mjs --for-shell $(BUILD)/e2e-frontend
	cmake --build $(BUILD) --target ledgrove-shell-e2e

# The installed package's test is half a minute, so it runs with the window's tests.
test-e2e: e2e-shell
	./shell/tests/e2e/run.sh
	@$(MAKE) --no-print-directory test-package

# Figures only, never pass or fail: start-up, the list query beside its graphql-js anchor, the
# request log, Today and compliance at size, and the whole agency's export and saves.
bench: shell $(WEB_TEST_BUILT)
	./shell/bench/startup.sh
	LEDGROVE_SERVICE_BIN=$(SERVICE_BIN) ./service/bench/list-bench.sh
	LEDGROVE_SERVICE_BIN=$(SERVICE_BIN) npm --prefix web run bench:log
	LEDGROVE_SERVICE_BIN=$(SERVICE_BIN) npm --prefix web run bench:tenant

# The Debian package (build/package/ledgrove_<version>_<arch>.deb): the window over a front
# end built for the service it installs, the service, the launcher, menu entry and icons.
# Built through `shell` so that one build of the release tree runs at a time.
package: shell $(WEB_TEST_BUILT)
	./scripts/package/package-deb.sh

# Builds the package, checks what it holds, installs it into a scratch root and starts the
# installed desk there under a display of its own.
test-package: package
	./scripts/package/test-package.sh

clean:
	rm -rf build web/dist

# The data service stand-in: build it, run the data client against it, fuzz the parser for a minute.
.PHONY: test-service
test-service: shell
	LEDGROVE_SERVICE_BIN=$(SERVICE_BIN) npm --prefix web run test:service
	./service/fuzz/run-fuzz.sh 60

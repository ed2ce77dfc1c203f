# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench package install uninstall clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/scrivlet

# Host unit tests, the user interface's unit tests and the end-to-end tests
# of the real application, all through CTest. Without a display, the whole
# run gets a virtual one.
test: build
	@if [ -n "$${DISPLAY:-}" ]; then \
	  ctest --test-dir $(BUILD) --output-on-failure; \
	else \
	  xvfb-run -a -s "-screen 0 1600x1000x24" ctest --test-dir $(BUILD) --output-on-failure; \
	fi

bench: build
	@bench/run-all.sh $(BUILD)

# The Debian package, $(BUILD)/scrivlet_<version>_<arch>.deb.
package: build
	@cd $(BUILD) && cpack -G DEB

# For people who build from source: PREFIX (default /usr/local) and DESTDIR
# are respected; uninstall removes what the last install put in place. The
# list is kept apart from CMake's own manifest, which packaging rewrites.
PREFIX ?= /usr/local
install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	@sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(BUILD)/installed-files.txt

uninstall:
	@cmake -DMANIFEST=$(BUILD)/installed-files.txt -P packaging/uninstall.cmake

clean:
	rm -rf $(BUILD)

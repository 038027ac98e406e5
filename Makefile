# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing.
BUILD ?= build
COLLECTION ?= $(HOME)/Korvani
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench fuzz install package clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANI_WERROR=ON \
	    -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The collection is the program's current directory.
run: build
	mkdir -p "$(COLLECTION)"
	cd "$(COLLECTION)" && "$(CURDIR)/$(BUILD)/bin/korvani"

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j $(JOBS)
	@if [ -f scripts/extra-tests.sh ]; then bash scripts/extra-tests.sh "$(BUILD)"; fi

bench: build
	bash scripts/bench.sh "$(BUILD)"

fuzz: deps
	bash scripts/fuzz.sh

# PREFIX (default /usr/local) and DESTDIR (a staging root) work as in any `make install`.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package $(BUILD)/korvani_<version>_<arch>.deb, installed under /usr.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)

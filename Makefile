# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing.
BUILD ?= build
COLLECTION ?= $(HOME)/Korvani
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The package's maintainer, "Name <address>", when the build does not know it already. In the
# environment of the package's commands, so a name with a quote in it needs no quoting there.
MAINTAINER ?=
export MAINTAINER

# A new build folder gets Ninja, whose build that has nothing to do takes a few hundredths of a
# second; one configured before keeps the generator it has.
GENERATOR ?= $(if $(shell command -v ninja),Ninja,Unix Makefiles)
CONFIGURE_ARGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANI_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
# The arguments the build folder was last configured with.
CONFIGURED = $(BUILD)/.korvani-configure-args
CMAKE_CONFIGURE = cmake -S . -B $(BUILD) \
    $(if $(wildcard $(BUILD)/CMakeCache.txt),,-G "$(GENERATOR)") $(CONFIGURE_ARGS)
CONFIGURE = $(CMAKE_CONFIGURE) && printf '%s\n' '$(CONFIGURE_ARGS)' >$(CONFIGURED)

.PHONY: all deps configure configured build program run test bench fuzz install package \
    package-maintainer clean

all: build

deps:
	@bash scripts/install-deps.sh

# Configures afresh.
configure: deps
	$(CONFIGURE)

# Configures only a new build folder or one configured with other arguments; a change to the
# CMake files is the build's own business, which re-runs CMake when it needs to.
configured: deps
	@if [ ! -f "$(BUILD)/CMakeCache.txt" ] || \
	    [ "$$(cat "$(CONFIGURED)" 2>/dev/null)" != '$(CONFIGURE_ARGS)' ]; then \
	    echo "$(CMAKE_CONFIGURE)"; $(CONFIGURE); \
	fi

build: configured
	cmake --build $(BUILD) -j $(JOBS)

# The program and what it links, not the tests and benchmarks.
program: configured
	cmake --build $(BUILD) -j $(JOBS) --target korvani

# The program creates the collection folder when it is missing and works in it.
run: program
	"$(BUILD)/bin/korvani" -- "$(COLLECTION)"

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

# The package's maintainer, checked before anything is built. The build folder is configured
# again first, so a DEBFULLNAME and DEBEMAIL set since its last configure count.
package-maintainer: configured
	@cmake -S . -B "$(BUILD)" >/dev/null
	@cmake -D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$${MAINTAINER:-$$(sed -n \
	    's/^CPACK_DEBIAN_PACKAGE_MAINTAINER:[A-Z]*=//p' "$(BUILD)/CMakeCache.txt")}" \
	    -P packaging/debian-maintainer.cmake

# The Debian package $(BUILD)/korvani_<version>_<arch>.deb, installed under /usr.
package: package-maintainer
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB $${MAINTAINER:+-D "CPACK_DEBIAN_PACKAGE_MAINTAINER=$$MAINTAINER"}

clean:
	rm -rf $(BUILD)

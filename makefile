# Shortcuts for the usual jobs; CMake does the building.
# This is also the file that showfile shows when it runs in this folder.

BUILD ?= build
PREFIX ?= /usr/local

all:
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD)

run: all
	$(BUILD)/showfile

test:
	scripts/test

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

.PHONY: all run test install

# The everyday commands: `make demo` builds the tool alone and runs it on the
# bundled sample field, `make test` builds everything (tests, benchmarks) and
# runs the test suite, `make pictures` redraws the README's pictures of the
# sample field. All install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
SAMPLE = examples/field_64x64.txt 64 64 0.05

.PHONY: demo test build configure tool pictures deps clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

tool: configure
	cmake --build $(BUILD) -j $(JOBS) --target outlier_sieve

demo: tool
	./$(BUILD)/outlier_sieve $(SAMPLE)

pictures: tool
	./$(BUILD)/outlier_sieve $(SAMPLE) --plot examples/field_64x64_plot.svg --map examples/field_64x64_map.png > /dev/null

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

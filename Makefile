# Build, test and check QUAXdata against a repo-local R library (.lib).
#   make demo     install the package and run tools/demo.R (default)
#   make test     install the package and run the tests; the last line of
#                 output is "N passed, M failed"
#   make install  install the package into .lib
#   make catalogue FILE=path [LANG=de] [OUT=file.csv]
#                 the dataflow catalogue of a message as UTF-8 CSV
#   make check    R CMD build + R CMD check --no-manual in a temporary folder
#   make check-cran  R CMD check --as-cran as CRAN would, installing the
#                 tools it needs (pandoc, checkbashisms, qpdf, tidy, TeX) via apt
#   make valgrind | sanitize | gctorture   the test suite under memcheck, under
#                 ASan+UBSan, and the core routines under gctorture(TRUE)
#   make fuzz N=100000   mutation fuzzing on the sanitizer build
#   make corpus   read and catalogue every message of ../shared/sdmx-corpus,
#                 and tabulate every data structure (per SDMX version)
#   make bench    the benchmarks (bench/README.md has the figures)
#   make clean    remove build products and .lib

R       ?= R
RSCRIPT ?= Rscript
LIB     := $(CURDIR)/.lib
PKG     := QUAXdata

export R_LIBS := $(LIB)$(if $(R_LIBS),:$(R_LIBS))

.PHONY: demo setup install test catalogue check check-cran bench valgrind sanitize gctorture fuzz corpus clean

demo: install
	@$(RSCRIPT) tools/demo.R

setup:
	@sh tools/setup.sh "$(LIB)"

install: setup
	@rm -rf "$(LIB)"/00LOCK-*
	@if $(R) CMD INSTALL --no-multiarch --library="$(LIB)" . >"$(LIB)/install.log" 2>&1; then \
	  grep -E 'warning:|error:' "$(LIB)/install.log" || true; \
	  echo "$(PKG) installed into .lib"; \
	else \
	  cat "$(LIB)/install.log"; echo "make: installing $(PKG) failed" >&2; exit 1; \
	fi

test: install
	@$(RSCRIPT) tools/run-tests.R

# LANG given on make's command line names the catalogue's language; it would
# otherwise also reach R as the locale, so the script gets it under another
# name and runs in a UTF-8 locale.
catalogue: install
	@FILE='$(FILE)' OUT='$(OUT)' \
	LANG_WANTED='$(if $(filter command line,$(origin LANG)),$(LANG),en)' \
	$(if $(filter command line,$(origin LANG)),LANG=C.UTF-8) \
	$(RSCRIPT) tools/catalogue.R

check: setup
	@tmp=$$(mktemp -d); \
	cd "$$tmp" && \
	$(R) CMD build --no-build-vignettes "$(CURDIR)" && \
	_R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual $(PKG)_*.tar.gz; \
	status=$$?; \
	log="$$tmp/$(PKG).Rcheck/00check.log"; \
	if [ $$status -ne 0 ] || [ ! -f "$$log" ] || grep -Eq '^Status:.*(ERROR|WARNING)' "$$log"; then \
	  echo "make: check failed; its files are kept in $$tmp" >&2; exit 1; \
	fi; \
	rm -rf "$$tmp"

# Native-code checks. valgrind and sanitize build a private copy of the
# package, never in the work tree. Example: make fuzz N=100000
N ?= 10000

valgrind: setup
	@R="$(R)" sh tools/valgrind.sh

sanitize: setup
	@R="$(R)" RSCRIPT="$(RSCRIPT)" sh tools/sanitize.sh

gctorture: install
	@$(RSCRIPT) tools/gctorture.R

fuzz: setup
	@R="$(R)" RSCRIPT="$(RSCRIPT)" sh tools/sanitize.sh tools/fuzz.R --n $(N)

corpus: install
	@$(RSCRIPT) tools/corpus.R
	@$(RSCRIPT) tools/corpus-structures.R

# Benchmarks against libxml2's parse (through xml2), an xml2 script and the
# peer package rsdmx; the set-up installs xml2 and rsdmx. Figures go to
# bench/out/results.md.
bench: install
	@sh tools/setup.sh "$(LIB)" --bench
	@$(RSCRIPT) bench/run.R
	@$(RSCRIPT) bench/structure.R

check-cran: setup
	@R="$(R)" sh tools/check-cran.sh

clean:
	@sh ./cleanup
	@rm -rf "$(LIB)" $(PKG).Rcheck $(PKG)_*.tar.gz .ci/*.log

#!/usr/bin/env bash
# take_print_screenshot.sh [OUTPUT.png]
#
# The first page of the printed 120-line program of the print cases, as the
# PDF printer wrote it (docs/screenshots/print-page.png by default).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/docs/screenshots/print-page.png}
build=${TAMRIN_BUILD:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ORVANE_PRINT_KEEP=$work/job.pdf "$build/tests/workbench/search_print_cases" printing_to_pdf >/dev/null
pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$work/job.pdf" "${out%.png}"
echo "$out"

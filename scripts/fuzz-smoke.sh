#!/usr/bin/env bash
# Runs every fuzz target on the seeds that its own writers make, then on a short burst of
# mutations of them: a check that the targets build, start and survive their seeds, not a
# fuzzing campaign. The targets are the ci preset's (GCC, sanitizers on), each entry point
# linked with our replay driver (fuzz/replay.cpp) against the libraries the tests use, so the
# libraries compile once; fuzzing proper is the clang build (`cmake --preset fuzz`).
# A failing target's log and its crashing input stay in build/ci/fuzz-smoke/.
# Usage: scripts/fuzz-smoke.sh [build folder of the ci preset]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
seconds=${QV_FUZZ_SECONDS:-2}

[[ -f $build/CMakeCache.txt ]] || cmake --preset ci
grep -qE '^QV_BUILD_FUZZ_REPLAY:[A-Z]+=ON$' "$build/CMakeCache.txt" ||
  { echo "$build does not build the fuzz targets for replay (QV_BUILD_FUZZ_REPLAY)" >&2; exit 1; }
cmake --build "$build" --target fuzz

out=$build/fuzz-smoke
rm -rf "$out"
mkdir -p "$out"

# Seeds that Debian's tools make, for the targets that read files other programs write: zips
# made by `zip` (stored and deflated), a Word file made by python-docx, and that file's parts.
tool_seeds() {
  local dir=$1 work
  work=$(mktemp -d)
  mkdir -p "$dir/zip_directory" "$dir/office_scan"
  printf 'prima riga\nseconda riga\n' >"$work/breve.txt"
  seq 1 400 >"$work/numeri.txt"
  (cd "$work" && zip -q -X -0 memorizzato.zip breve.txt && zip -q -X -9 compresso.zip breve.txt numeri.txt)
  /usr/bin/python3 - "$work/lettera.docx" <<'PY'
import sys
import docx
document = docx.Document()
document.add_heading("Lettera", level=1)
document.add_paragraph("Cara Anna, ecco il file.")
document.save(sys.argv[1])
PY
  unzip -q "$work/lettera.docx" -d "$work/parti"
  cp "$work/memorizzato.zip" "$work/compresso.zip" "$work/lettera.docx" "$dir/zip_directory/"
  cp "$work/parti/[Content_Types].xml" "$dir/office_scan/content_types.xml"
  cp "$work/parti/_rels/.rels" "$dir/office_scan/rels.xml"
  cp "$work/parti/word/document.xml" "$dir/office_scan/document.xml"
  cp "$work/parti/word/_rels/document.xml.rels" "$dir/office_scan/document_rels.xml"
  rm -rf "$work"
}
tool_seeds "$out/tools"

# One target: its seeds into a fresh corpus, with those the tools made for it, then a short run
# from them. A seed writer that fails fails the target; a hang counts as a failure after 10 s
# on one input.
smoke() {
  local target=$1 seconds=$2 out=$3
  local name corpus log
  name=$(basename "$target")
  corpus=$out/$name.corpus
  log=$out/$name.log
  if ! QV_FUZZ_SEEDS=$corpus "$target" -runs=0 >"$log" 2>&1; then
    echo "$name: FAILED writing its seeds"
    tail -n 40 "$log"
    return 1
  fi
  mkdir -p "$corpus"
  if [[ -d $out/tools/${name#fuzz-} ]]; then cp "$out/tools/${name#fuzz-}"/* "$corpus/"; fi
  if "$target" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$out/$name-" "$corpus" >>"$log" 2>&1; then
    echo "$name: $(tail -n 1 "$log")"
  else
    echo "$name: FAILED"
    tail -n 40 "$log"
    return 1
  fi
}
export -f smoke

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -name 'fuzz-*' -type f -executable | sort)
((${#targets[@]})) || { echo "no fuzz targets built" >&2; exit 1; }
# As many at once as memory holds, at the tests' share each.
jobs=$(scripts/build-jobs.sh)
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'smoke "$@"' _ {} "$seconds" "$out"

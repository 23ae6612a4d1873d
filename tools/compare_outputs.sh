#!/usr/bin/env bash
# Runs two builds of kestrix over the same files in every headless mode and reports every
# output or exit status that differs: -dump, -xdump, -check, -security (both forms), -deps,
# -table of every view (plain and --tsv), -set --dry-run, -scan (table, --json, --deps),
# --help and the no-display line. A restructuring must leave all of them byte for byte.
#
# Usage: tools/compare_outputs.sh OLD_KESTRIX NEW_KESTRIX FILE_OR_FOLDER...
# Exit status 0 when everything is equal, 1 when something differs.
set -uo pipefail
old=${1:?old kestrix}
new=${2:?new kestrix}
shift 2
files=()
for p in "$@"; do
  if [ -d "$p" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$p" -type f -print0 | sort -z)
  else
    files+=("$p")
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The view list: in `kestrix -table --help`, or in --help of a build from before that.
views=$({ "$old" -table --help; "$old" --help; } 2>/dev/null | sed -n 's/^  \([0-9][0-9]*\)  .*/\1/p' | sort -n | tail -n 1)
differ=0
runs=0

# run NAME ARGS...: both builds with the same arguments, outputs and status compared. A dump's
# output file is named by the placeholder OUT and compared too.
run() {
  local name=$1
  shift
  local side
  for side in old new; do
    local bin=$old
    [ "$side" = new ] && bin=$new
    local args=()
    local a
    for a in "$@"; do
      if [ "$a" = OUT ]; then args+=("$work/$side.json"); else args+=("$a"); fi
    done
    rm -f "$work/$side.json"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" "${args[@]}" >"$work/$side.out" 2>"$work/$side.err"
    echo $? >"$work/$side.rc"
    [ -f "$work/$side.json" ] && cat "$work/$side.json" >>"$work/$side.out"
  done
  runs=$((runs + 1))
  # Paths of the builds themselves may appear in messages; they are the same file either way.
  if ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.rc" "$work/new.rc" ||
    ! cmp -s <(sed "s#$old#KESTRIX#g" "$work/old.err") <(sed "s#$new#KESTRIX#g" "$work/new.err"); then
    differ=$((differ + 1))
    echo "DIFFERS: $name"
    diff <(cat "$work/old.rc" "$work/old.err" "$work/old.out") <(cat "$work/new.rc" "$work/new.err" "$work/new.out") | head -n 6
  fi
}

run "--help" --help
run "--version" --version
run "no display" /nonexistent
for f in "${files[@]}"; do
  run "-dump $f" -dump "$f" OUT
  run "-xdump $f" -xdump "$f" OUT
  run "-check $f" -check "$f"
  run "-security $f" -security "$f"
  run "-security --json $f" -security "$f" --json
  run "-deps $f" -deps "$f"
  run "-set --dry-run $f" -set "$f" e_flags=0 e_type=ET_EXEC --dry-run
  for ((v = 1; v <= views; v++)); do
    run "-table $v $f" -table "$v" "$f"
    run "-table $v --tsv $f" -table "$v" "$f" --tsv
  done
done
run "-scan" -scan "$@" --jobs 1
run "-scan --json" -scan "$@" --jobs 1 --json
run "-scan --deps" -scan "$@" --jobs 1 --deps
echo "compared $runs runs over ${#files[@]} files: $differ differ"
[ "$differ" -eq 0 ]

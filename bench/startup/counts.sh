#!/bin/sh
# The figures that do not move with the machine's load, for the runtime and
# the engine shell side by side: instructions executed (callgrind totals;
# hardware counters are not readable here), peak memory, minor page faults,
# threads made, system calls (all, mprotect, readlink and stat calls) for an
# empty script, hello world and the 1,000-module require tree, standard
# output going to a pipe. Then the wall-time ratios of the empty script and
# hello world, paired run by run.
# Usage: bench/startup/counts.sh [path/to/vorn] [paired runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-20}
HERE=$(dirname "$0")
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
sh "$HERE/make_tree.sh" "$DIR"
: > "$DIR/empty.js"
printf "console.log('hello');\n" > "$DIR/hello.js"
printf "print('hello');\n" > "$DIR/hello-shell.js"

measure() {  # label, command...
  label=$1; shift
  valgrind --tool=callgrind --callgrind-out-file="$DIR/callgrind" "$@" 2> /dev/null | cat > /dev/null
  /usr/bin/time -f '%M %R' -o "$DIR/time" "$@" | cat > /dev/null
  strace -f -c -o "$DIR/strace" "$@" | cat > /dev/null
  instructions=$(awk '$1 == "totals:" || $1 == "summary:" { n = $2 } END { print n }' \
    "$DIR/callgrind")
  awk -v label="$label" -v time="$(cat "$DIR/time")" -v ir="$instructions" '
    $NF == "total" { total = $(NF - 2) }
    $NF == "mprotect" { mprotect = $4 }
    $NF == "clone3" || $NF == "clone" { threads += $4 }
    $NF == "readlink" { readlink = $4 }
    $NF == "statx" || $NF == "newfstatat" || $NF == "lstat" || $NF == "stat" { stats += $4 }
    END {
      split(time, t, " ")
      printf "%-22s %8.1f %8.1f %8d %8d %8d %8d %8d %8d\n", label, ir / 1e6, t[1] / 1024,
        t[2], threads, total, mprotect, readlink, stats
    }' "$DIR/strace"
}

printf "%-22s %8s %8s %8s %8s %8s %8s %8s %8s\n" "" "instr M" "peak MiB" "faults" \
  "threads" "syscalls" "mprotect" "readlink" "stat"
measure "vorn empty" "$VORN" "$DIR/empty.js"
measure "js102 empty" js102 "$DIR/empty.js"
measure "vorn hello" "$VORN" "$DIR/hello.js"
measure "js102 hello" js102 "$DIR/hello-shell.js"
measure "vorn require 1000" "$VORN" "$DIR/tree/main.js"
measure "js102 loader 1000" js102 "$DIR/loader.js" "$DIR/tree/main.js"

wall_ratio() {  # label, vorn script, shell script
  printf "%-22s " "$1"
  python3 "$HERE/../tools/paired.py" --runs "$RUNS" --stdout-pipe \
    --a "$VORN $2" --b "js102 $3" | awk '$1 == "A/B" && $2 == "wall" {
      print "wall vorn/js102", $6, $7, $8, $9, $10 }'
}
wall_ratio "empty" "$DIR/empty.js" "$DIR/empty.js"
wall_ratio "hello" "$DIR/hello.js" "$DIR/hello-shell.js"

#!/bin/sh
# The figures that do not move with the machine's load, for the runtime and
# the engine shell side by side: peak memory, minor page faults, threads
# made, system calls (all, mprotect, readlink and stat calls) for an empty
# script, hello world and the 1,000-module require tree.
# Usage: bench/startup/counts.sh [path/to/vorn]
set -eu
VORN=${1:-out/vorn}
HERE=$(dirname "$0")
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
sh "$HERE/make_tree.sh" "$DIR"
: > "$DIR/empty.js"
printf "console.log('hello');\n" > "$DIR/hello.js"
printf "print('hello');\n" > "$DIR/hello-shell.js"

measure() {  # label, command...
  label=$1; shift
  /usr/bin/time -f '%M %R' -o "$DIR/time" "$@" > /dev/null
  strace -f -c -o "$DIR/strace" "$@" > /dev/null
  awk -v label="$label" -v time="$(cat "$DIR/time")" '
    $NF == "total" { total = $(NF - 2) }
    $NF == "mprotect" { mprotect = $4 }
    $NF == "clone3" || $NF == "clone" { threads += $4 }
    $NF == "readlink" { readlink = $4 }
    $NF == "statx" || $NF == "newfstatat" || $NF == "lstat" || $NF == "stat" { stats += $4 }
    END {
      split(time, t, " ")
      printf "%-22s %8.1f %8d %8d %8d %8d %8d %8d\n", label, t[1] / 1024, t[2],
        threads, total, mprotect, readlink, stats
    }' "$DIR/strace"
}

printf "%-22s %8s %8s %8s %8s %8s %8s %8s\n" "" "peak MiB" "faults" "threads" \
  "syscalls" "mprotect" "readlink" "stat"
measure "vorn empty" "$VORN" "$DIR/empty.js"
measure "js102 empty" js102 "$DIR/empty.js"
measure "vorn hello" "$VORN" "$DIR/hello.js"
measure "js102 hello" js102 "$DIR/hello-shell.js"
measure "vorn require 1000" "$VORN" "$DIR/tree/main.js"
measure "js102 loader 1000" js102 "$DIR/loader.js" "$DIR/tree/main.js"

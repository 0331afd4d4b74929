#!/bin/sh
# Writes a tree of COUNT (default 1,000) small CommonJS modules under
# DIR/tree (directories of a hundred; each module requires the one before it
# in its directory, the entry requires the last of each), and DIR/loader.js: a
# minimal file loader for the engine shell that reads, wraps and runs the
# same files (one read per module, no stat, no realpath).
# Usage: make_tree.sh DIR [COUNT]
set -eu
DIR=$1
COUNT=${2:-1000}
mkdir -p "$DIR/tree/lib"
i=0
while [ $i -lt $COUNT ]; do
  d=$((i / 100)); n=$((i % 100))
  mkdir -p "$DIR/tree/lib/d$d"
  if [ $n -eq 0 ]; then
    printf 'exports.value = %d;\n' "$i" > "$DIR/tree/lib/d$d/m$n.js"
  else
    printf "const prev = require('./m%d');\nexports.value = prev.value + %d;\n" \
      $((n - 1)) "$i" > "$DIR/tree/lib/d$d/m$n.js"
  fi
  i=$((i + 1))
done
{
  printf 'let sum = 0;\n'
  d=0
  while [ $d -lt $((COUNT / 100)) ]; do
    printf "sum += require('./lib/d%d/m99').value;\n" "$d"
    d=$((d + 1))
  done
  printf "if (typeof console === 'object') console.log(sum); else print(sum);\n"
} > "$DIR/tree/main.js"
cat > "$DIR/loader.js" <<'JS'
// The least a file loader does: resolve against the requiring file's
// directory, add ".js", read, wrap, run once.
const cache = new Map();
function dirname(file) { return file.slice(0, file.lastIndexOf('/')); }
function normalize(path) {
  const out = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') out.pop(); else out.push(part);
  }
  return '/' + out.join('/');
}
function load(file) {
  let module = cache.get(file);
  if (module !== undefined) return module.exports;
  module = { exports: {} };
  cache.set(file, module);
  const fn = new Function('exports', 'require', 'module', read(file));
  const dir = dirname(file);
  fn(module.exports, (id) => load(normalize(dir + '/' + id) + '.js'), module);
  return module.exports;
}
load(scriptArgs[0]);
JS

// The export lexer over a ~5 MB CommonJS bundle, beside a plain pass that
// only counts lines and quotes over the same bytes (the floor any one-pass
// lexer stands on). Bytes/s are of the input.
#include <string>

#include "benchmark/benchmark.h"
#include "tarnel.h"

namespace {

// Transpiler-shaped modules with strings, templates, regular expressions,
// comments and the export forms, repeated to about 5 MB.
std::string MakeBundle() {
  static const char kModule[] = R"JS(
"use strict";
Object.defineProperty(exports, "__esModule", { value: true });
exports.parse = exports.format = void 0;
/* A block comment with `backticks` and 'quotes' inside. */
const tslib_1 = require("tslib");
var _util = _interopRequireWildcard(require("./util"));
function format(value, options) {
  // a line comment: exports.notAnExport = 1
  const pattern = /[a-z]+\/(\d{1,3})/gi;
  const text = `value: ${value.map((x) => x / 2).join(", ")} of ${options.n}`;
  if (pattern.test(text)) return text.replace(/\s+/g, ' ');
  return { text, length: text.length / 4, ok: true };
}
exports.format = format;
class Parser { constructor(source) { this.source = source; } next() { return this.source[0]; } }
exports.parse = (source) => new Parser(source).next();
module.exports.version = '1.0.0';
tslib_1.__exportStar(require("./types"), exports);
)JS";
  std::string bundle;
  bundle.reserve(5 << 20);
  while (bundle.size() < (5u << 20)) {
    bundle += "(function (exports, module, require) {";
    bundle += kModule;
    bundle += "})(exports, module, require);\n";
  }
  return bundle;
}

const std::string& Bundle() {
  static const std::string bundle = MakeBundle();
  return bundle;
}

void BM_TarnelParse(benchmark::State& state) {
  const std::string& bundle = Bundle();
  for (auto _ : state) {
    auto analysis = lexer::parse_commonjs(bundle);
    benchmark::DoNotOptimize(analysis);
    if (!analysis) state.SkipWithError("the bundle did not lex");
  }
  state.SetBytesProcessed(state.iterations() * bundle.size());
}
BENCHMARK(BM_TarnelParse)->Unit(benchmark::kMillisecond);

void BM_CountingPass(benchmark::State& state) {
  const std::string& bundle = Bundle();
  for (auto _ : state) {
    size_t lines = 0, quotes = 0;
    for (char c : bundle) {
      lines += c == '\n';
      quotes += c == '"' || c == '\'';
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(quotes);
  }
  state.SetBytesProcessed(state.iterations() * bundle.size());
}
BENCHMARK(BM_CountingPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

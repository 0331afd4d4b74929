'use strict';

// Human-readable renderings of values (inspect) and printf-like formatting
// (format, formatWithOptions), as used by console and error messages.

const {
  Array,
  ArrayBufferPrototypeGetDetached,
  ArrayIsArray,
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeReduce,
  ArrayPrototypeSlice,
  ArrayPrototypeSort,
  ArrayPrototypeSplice,
  BigIntPrototypeValueOf,
  BooleanPrototypeValueOf,
  DatePrototypeGetTime,
  DatePrototypeToISOString,
  Error,
  ErrorPrototypeToString,
  FunctionPrototypeToString,
  JSONStringify,
  MapIteratorPrototypeNext,
  MapPrototypeEntries,
  MapPrototypeGetSize,
  MathFloor,
  MathMax,
  MathMin,
  MathRound,
  MathSqrt,
  Number,
  NumberIsNaN,
  NumberParseFloat,
  NumberParseInt,
  NumberPrototypeValueOf,
  ObjectAssign,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetOwnPropertyNames,
  ObjectGetOwnPropertySymbols,
  ObjectGetPrototypeOf,
  ObjectIs,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  ObjectPrototypePropertyIsEnumerable,
  ObjectPrototypeToString,
  RegExp,
  RegExpPrototypeExec,
  RegExpPrototypeToString,
  SafeMap,
  SafeSet,
  SetIteratorPrototypeNext,
  SetPrototypeGetSize,
  SetPrototypeValues,
  String,
  StringPrototypeCharCodeAt,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeNormalize,
  StringPrototypeRepeat,
  StringPrototypeReplace,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeValueOf,
  SymbolFor,
  SymbolPrototypeToString,
  SymbolPrototypeValueOf,
  SymbolToStringTag,
  TypeError,
  TypedArrayPrototypeGetLength,
  TypedArrayPrototypeGetSymbolToStringTag,
  Uint8Array,
  hardenRegExp,
  StringPrototypePadEnd,
  StringPrototypePadStart,
  FunctionPrototypeCall,
} = primordials;

const types = require('internal/util/types');

let utilBinding;
function lazyUtilBinding() {
  utilBinding ??= internalBinding('util');
  return utilBinding;
}

const inspectDefaultOptions = {
  __proto__: null,
  showHidden: false,
  depth: 2,
  colors: false,
  customInspect: true,
  showProxy: false,
  maxArrayLength: 100,
  maxStringLength: 10000,
  breakLength: 128,
  compact: 3,
  sorted: false,
  getters: false,
  numericSeparator: false,
};

const customInspectSymbol = SymbolFor('vorn.util.inspect.custom');

// ANSI colour codes: [start, end]. The keys are the style names that
// inspect.styles and util.styleText accept.
const colors = {
  __proto__: null,
  reset: [0, 0], bold: [1, 22], dim: [2, 22], italic: [3, 23], underline: [4, 24],
  blink: [5, 25], inverse: [7, 27], hidden: [8, 28], strikethrough: [9, 29],
  doubleunderline: [21, 24], framed: [51, 54], overlined: [53, 55],
  black: [30, 39], red: [31, 39], green: [32, 39], yellow: [33, 39], blue: [34, 39],
  magenta: [35, 39], cyan: [36, 39], white: [37, 39],
  bgBlack: [40, 49], bgRed: [41, 49], bgGreen: [42, 49], bgYellow: [43, 49], bgBlue: [44, 49],
  bgMagenta: [45, 49], bgCyan: [46, 49], bgWhite: [47, 49],
  gray: [90, 39], redBright: [91, 39], greenBright: [92, 39], yellowBright: [93, 39],
  blueBright: [94, 39], magentaBright: [95, 39], cyanBright: [96, 39], whiteBright: [97, 39],
  bgGray: [100, 49], bgRedBright: [101, 49], bgGreenBright: [102, 49],
  bgYellowBright: [103, 49], bgBlueBright: [104, 49], bgMagentaBright: [105, 49],
  bgCyanBright: [106, 49], bgWhiteBright: [107, 49],
};
// Other spellings of the same styles; they are not enumerable so a listing
// of inspect.colors shows each style once.
for (const [alias, name] of [['grey', 'gray'], ['blackBright', 'gray'], ['bgGrey', 'bgGray'],
  ['bgBlackBright', 'bgGray'], ['faint', 'dim'], ['crossedout', 'strikethrough'],
  ['strikeThrough', 'strikethrough'], ['crossedOut', 'strikethrough'], ['conceal', 'hidden'],
  ['swapColors', 'inverse'], ['swapcolors', 'inverse'], ['doubleUnderline', 'doubleunderline']]) {
  ObjectDefineProperty(colors, alias, {
    __proto__: null,
    get() { return this[name]; },
    set(value) { this[name] = value; },
    configurable: true,
    enumerable: false,
  });
}

const styles = {
  __proto__: null,
  special: 'cyan', number: 'yellow', bigint: 'yellow', boolean: 'yellow',
  undefined: 'grey', null: 'bold', string: 'green', symbol: 'green',
  date: 'magenta', regexp: 'red', module: 'underline',
};

function stylizeWithColor(str, styleType) {
  const style = styles[styleType];
  if (style !== undefined) {
    const color = colors[style];
    if (color !== undefined) return `\u001b[${color[0]}m${str}\u001b[${color[1]}m`;
  }
  return str;
}

function stylizeNoColor(str) {
  return str;
}

const strEscapeSequencesRegExp = /[\x00-\x1f\x27\x5c\x7f-\x9f]/;
const meta = [
  '\\x00', '\\x01', '\\x02', '\\x03', '\\x04', '\\x05', '\\x06', '\\x07',
  '\\b', '\\t', '\\n', '\\x0B', '\\f', '\\r', '\\x0E', '\\x0F',
  '\\x10', '\\x11', '\\x12', '\\x13', '\\x14', '\\x15', '\\x16', '\\x17',
  '\\x18', '\\x19', '\\x1A', '\\x1B', '\\x1C', '\\x1D', '\\x1E', '\\x1F',
];

// Single-quoted unless the text holds single quotes and no other kind.
function strEscape(str) {
  let quote = "'";
  if (StringPrototypeIncludes(str, "'")) {
    if (!StringPrototypeIncludes(str, '"')) quote = '"';
    else if (!StringPrototypeIncludes(str, '`') && !StringPrototypeIncludes(str, '${')) quote = '`';
  }
  if (RegExpPrototypeExec(strEscapeSequencesRegExp, str) === null) return `${quote}${str}${quote}`;
  let result = '';
  for (let i = 0; i < str.length; i++) {
    const code = StringPrototypeCharCodeAt(str, i);
    const ch = str[i];
    if (ch === quote || ch === '\\') result += `\\${ch}`;
    else if (code < 32) result += meta[code];
    else if (code === 0x7f) result += '\\x7F';
    else if (code >= 0x80 && code <= 0x9f) result += `\\x${code.toString(16).toUpperCase()}`;
    else result += ch;
  }
  return `${quote}${result}${quote}`;
}

const keyStrRegExp = /^[a-zA-Z_][a-zA-Z_0-9]*$/;

function formatKey(ctx, key, enumerable) {
  if (typeof key === 'symbol') {
    return ctx.stylize(`[${SymbolPrototypeToString(key)}]`, 'symbol');
  }
  const name = RegExpPrototypeExec(keyStrRegExp, key) !== null ? key : ctx.stylize(strEscape(key), 'string');
  return enumerable === false ? `[${name}]` : name;
}

function formatNumber(fn, number, numericSeparator) {
  if (ObjectIs(number, -0)) return fn('-0', 'number');
  let text = `${number}`;
  if (numericSeparator && Number.isFinite(number) && !StringPrototypeIncludes(text, 'e')) {
    const dot = StringPrototypeIndexOf(text, '.');
    if (dot === -1) {
      text = groupDigits(text);
    } else {
      // The fraction is grouped from the point onwards.
      const fraction = StringPrototypeSlice(text, dot + 1);
      let grouped = '';
      for (let i = 0; i < fraction.length; i += 3) {
        grouped += `${i === 0 ? '' : '_'}${StringPrototypeSlice(fraction, i, i + 3)}`;
      }
      text = `${groupDigits(StringPrototypeSlice(text, 0, dot))}.${grouped}`;
    }
  }
  return fn(text, 'number');
}

// "-1234567" -> "-1_234_567".
function groupDigits(text) {
  let out = '';
  let i = text.length;
  const start = text[0] === '-' ? 1 : 0;
  for (; i >= start + 4; i -= 3) out = `_${StringPrototypeSlice(text, i - 3, i)}${out}`;
  return `${StringPrototypeSlice(text, 0, i)}${out}`;
}

function formatPrimitive(fn, value, ctx) {
  switch (typeof value) {
    case 'string': {
      let trailer = '';
      if (value.length > ctx.maxStringLength) {
        const remaining = value.length - ctx.maxStringLength;
        value = StringPrototypeSlice(value, 0, ctx.maxStringLength);
        trailer = `... ${remaining} more character${remaining > 1 ? 's' : ''}`;
      }
      return fn(strEscape(value), 'string') + trailer;
    }
    case 'number': return formatNumber(fn, value, ctx.numericSeparator);
    case 'bigint': {
      const text = `${value}`;
      return fn(`${ctx.numericSeparator ? groupDigits(text) : text}n`, 'bigint');
    }
    case 'boolean': return fn(`${value}`, 'boolean');
    case 'undefined': return fn('undefined', 'undefined');
    default: return fn(SymbolPrototypeToString(value), 'symbol');
  }
}

function getConstructorName(obj) {
  let current = obj;
  let depth = 0;
  while (current !== null && depth < 1000) {
    const desc = ObjectGetOwnPropertyDescriptor(current, 'constructor');
    if (desc !== undefined && typeof desc.value === 'function' &&
        desc.value.name !== '') {
      return desc.value.name;
    }
    current = ObjectGetPrototypeOf(current);
    depth++;
  }
  return null;
}

function getPrefix(constructor, tag, fallback, size = '') {
  if (constructor === null) {
    if (tag !== '' && fallback !== tag) return `[${fallback}${size}: null prototype] [${tag}] `;
    return `[${fallback}${size}: null prototype] `;
  }
  if (tag !== '' && constructor !== tag) return `${constructor}${size} [${tag}] `;
  return `${constructor}${size} `;
}

function getKeys(value, showHidden) {
  let keys;
  const symbols = ObjectGetOwnPropertySymbols(value);
  if (showHidden) {
    keys = ObjectGetOwnPropertyNames(value);
    for (let i = 0; i < symbols.length; i++) ArrayPrototypePush(keys, symbols[i]);
  } else {
    keys = ObjectKeys(value);
    for (let i = 0; i < symbols.length; i++) {
      if (ObjectPrototypePropertyIsEnumerable(value, symbols[i])) ArrayPrototypePush(keys, symbols[i]);
    }
  }
  return keys;
}

// The keys of an indexed object other than its indices (below `length`),
// strings before symbols as getKeys orders them. The engine is asked for
// these alone: listing every index only to drop it would cost time in the
// object's length rather than in what is shown.
function getNonIndexKeys(value, showHidden, length) {
  const { ALL_PROPERTIES, ONLY_ENUMERABLE } = lazyUtilBinding().constants;
  const all = lazyUtilBinding().getOwnNonIndexProperties(
    value, showHidden ? ALL_PROPERTIES : ONLY_ENUMERABLE);
  const keys = [];
  const symbols = [];
  for (let i = 0; i < all.length; i++) {
    const key = all[i];
    if (typeof key === 'symbol') ArrayPrototypePush(symbols, key);
    else if (!isIndex(key, length)) ArrayPrototypePush(keys, key);
  }
  for (let i = 0; i < symbols.length; i++) ArrayPrototypePush(keys, symbols[i]);
  return keys;
}

function formatValue(ctx, value, recurseTimes, typedArray) {
  if (typeof value !== 'object' && typeof value !== 'function') {
    return formatPrimitive(ctx.stylize, value, ctx);
  }
  if (value === null) return ctx.stylize('null', 'null');

  // A proxy is shown through its target, without running any trap.
  if (types.isProxy(value)) {
    const details = lazyUtilBinding().getProxyDetails(value, !!ctx.showProxy);
    if (ctx.showProxy) return formatProxy(ctx, details, recurseTimes);
    value = details;
    // A revoked proxy has no target left.
    if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
      return ctx.stylize('<Revoked Proxy>', 'special');
    }
  }

  if (ctx.customInspect) {
    let maybeCustom;
    try {
      maybeCustom = value[customInspectSymbol];
    } catch {
      maybeCustom = undefined;
    }
    if (typeof maybeCustom === 'function' && maybeCustom !== inspect) {
      const depth = ctx.depth === null ? null : ctx.depth - recurseTimes;
      const options = ObjectAssign({ __proto__: null }, ctx.userOptions, { depth });
      const ret = FunctionPrototypeCall(maybeCustom, value, depth, options, inspect);
      if (ret !== value) {
        if (typeof ret !== 'string') return formatValue(ctx, ret, recurseTimes);
        return StringPrototypeReplaceAll(ret, '\n', `\n${StringPrototypeRepeat(' ', ctx.indentationLvl)}`);
      }
    }
  }

  if (ctx.seen.has(value)) {
    let index = 1;
    if (ctx.circular === undefined) {
      ctx.circular = new SafeMap();
      ctx.circular.set(value, index);
    } else {
      index = ctx.circular.get(value);
      if (index === undefined) {
        index = ctx.circular.size + 1;
        ctx.circular.set(value, index);
      }
    }
    return ctx.stylize(`[Circular *${index}]`, 'special');
  }
  return formatRaw(ctx, value, recurseTimes, typedArray);
}

function formatProxy(ctx, details, recurseTimes) {
  if (details[0] === null) return ctx.stylize('<Revoked Proxy>', 'special');
  if (recurseTimes > ctx.depth && ctx.depth !== null) return ctx.stylize('Proxy [Array]', 'special');
  recurseTimes += 1;
  ctx.indentationLvl += 2;
  const res = [formatValue(ctx, details[0], recurseTimes), formatValue(ctx, details[1], recurseTimes)];
  ctx.indentationLvl -= 2;
  return reduceToSingleString(ctx, res, '', ['Proxy [', ']'], 'array', recurseTimes);
}

function formatError(err, ctx, keys) {
  let stack;
  try {
    stack = err.stack;
  } catch {
    stack = undefined;
  }
  let head;
  try {
    head = ErrorPrototypeToString(err);
  } catch {
    head = '[Error]';
  }
  if (typeof stack !== 'string' || stack === '') {
    stack = `[${head}]`;
  } else if (!StringPrototypeIncludes(stack, head)) {
    // The engine's own stacks hold only frames: put the heading first.
    stack = `${head}\n${stack}`;
  }
  // Drop the trailing newline some stacks end with.
  while (stack.length > 0 && stack[stack.length - 1] === '\n') stack = StringPrototypeSlice(stack, 0, -1);
  // Own enumerable 'message' and 'stack' are already in the heading.
  for (let i = keys.length - 1; i >= 0; i--) {
    if (keys[i] === 'stack' || keys[i] === 'message') ArrayPrototypeSplice(keys, i, 1);
  }
  if (ObjectPrototypeHasOwnProperty(err, 'cause') && !ArrayPrototypeIncludes(keys, 'cause')) {
    ArrayPrototypePush(keys, 'cause');
  }
  if (ctx.indentationLvl !== 0) {
    const indentation = StringPrototypeRepeat(' ', ctx.indentationLvl);
    stack = StringPrototypeReplaceAll(stack, '\n', `\n${indentation}`);
  }
  return stack;
}

function formatRaw(ctx, value, recurseTimes, typedArray) {
  let keys;
  const constructor = getConstructorName(value);
  let tag = value[SymbolToStringTag];
  if (typeof tag !== 'string') tag = '';
  let base = '';
  let formatter = formatObjectEntries;
  let braces;
  let noIterator = true;
  let extrasType = 'object';
  let i = 0;

  if (ArrayIsArray(value)) {
    noIterator = false;
    const prefix = (constructor !== 'Array' || tag !== '') ? getPrefix(constructor, tag, 'Array', `(${value.length})`) : '';
    keys = getNonIndexKeys(value, ctx.showHidden, value.length);
    braces = [`${prefix}[`, ']'];
    if (value.length === 0 && keys.length === 0) return `${braces[0]}]`;
    extrasType = 'array';
    formatter = formatArray;
  } else if (types.isSet(value)) {
    noIterator = false;
    const size = SetPrototypeGetSize(value);
    const prefix = getPrefix(constructor, tag, 'Set', `(${size})`);
    keys = getKeys(value, ctx.showHidden);
    formatter = formatSet;
    if (size === 0 && keys.length === 0) return `${prefix}{}`;
    braces = [`${prefix}{`, '}'];
  } else if (types.isMap(value)) {
    noIterator = false;
    const size = MapPrototypeGetSize(value);
    const prefix = getPrefix(constructor, tag, 'Map', `(${size})`);
    keys = getKeys(value, ctx.showHidden);
    formatter = formatMap;
    if (size === 0 && keys.length === 0) return `${prefix}{}`;
    braces = [`${prefix}{`, '}'];
  } else if (types.isTypedArray(value)) {
    noIterator = false;
    const length = TypedArrayPrototypeGetLength(value);
    const fallback = TypedArrayPrototypeGetSymbolToStringTag(value);
    const prefix = getPrefix(constructor, tag === fallback ? '' : tag, fallback, `(${length})`);
    keys = getNonIndexKeys(value, ctx.showHidden, length);
    braces = [`${prefix}[`, ']'];
    if (length === 0 && keys.length === 0) return `${braces[0]}]`;
    formatter = formatTypedArray;
    extrasType = 'array';
  }
  if (noIterator) {
    if (types.isStringObject(value)) {
      keys = getNonIndexKeys(value, ctx.showHidden, StringPrototypeValueOf(value).length);
    } else if (types.isArgumentsObject(value)) {
      keys = getNonIndexKeys(value, ctx.showHidden, value.length);
    } else {
      keys = getKeys(value, ctx.showHidden);
    }
    braces = ['{', '}'];
    if (types.isMapIterator(value) || types.isSetIterator(value)) {
      // Checked first: an iterator's constructor name is that of Object.
      const kind = types.isMapIterator(value) ? 'Map' : 'Set';
      braces = [`[${tag || `${kind} Iterator`}] {`, '}'];
      formatter = (ctx, value, recurseTimes) => formatIterator(braces, ctx, value, recurseTimes);
    } else if (constructor === 'Object' && types.isArgumentsObject(value)) {
      // Listed like an array: its indices are the entries.
      keys = ArrayPrototypeFilter(keys, (k) => typeof k === 'symbol' || !isIndex(k, value.length));
      braces = ['[Arguments] [', ']'];
      if (value.length === 0 && keys.length === 0) return '[Arguments] []';
      extrasType = 'array';
      formatter = formatArray;
    } else if (constructor === 'Object') {
      if (tag !== '') braces[0] = `${getPrefix(constructor, tag, 'Object')}{`;
      if (keys.length === 0) return `${braces[0]}}`;
    } else if (typeof value === 'function') {
      base = getFunctionBase(value, constructor, tag);
      if (keys.length === 0) return ctx.stylize(base, 'special');
    } else if (types.isRegExp(value)) {
      base = RegExpPrototypeToString(constructor !== null ? value : new RegExp(value));
      const prefix = getPrefix(constructor, tag, 'RegExp');
      if (prefix !== 'RegExp ') base = `${prefix}${base}`;
      if (keys.length === 0) return ctx.stylize(base, 'regexp');
    } else if (types.isDate(value)) {
      const time = DatePrototypeGetTime(value);
      base = NumberIsNaN(time) ? 'Invalid Date' : DatePrototypeToISOString(value);
      const prefix = getPrefix(constructor, tag, 'Date');
      if (prefix !== 'Date ') base = `${prefix}${base}`;
      if (keys.length === 0) return ctx.stylize(base, 'date');
    } else if (types.isNativeError(value) || value instanceof Error) {
      base = formatError(value, ctx, keys);
      if (keys.length === 0) return base;
    } else if (types.isAnyArrayBuffer(value)) {
      const arrayType = types.isArrayBuffer(value) ? 'ArrayBuffer' : 'SharedArrayBuffer';
      const prefix = getPrefix(constructor, tag, arrayType);
      if (typedArray === undefined) {
        formatter = formatArrayBuffer;
      } else if (keys.length === 0) {
        return `${prefix}{ byteLength: ${formatNumber(ctx.stylize, value.byteLength, false)} }`;
      }
      braces[0] = `${prefix}{`;
      ArrayPrototypePush(keys, 'byteLength');
    } else if (types.isPromise(value)) {
      braces[0] = `${getPrefix(constructor, tag, 'Promise')}{`;
      formatter = formatPromise;
    } else if (types.isWeakSet(value)) {
      braces[0] = `${getPrefix(constructor, tag, 'WeakSet')}{`;
      formatter = () => [ctx.stylize('<items unknown>', 'special')];
    } else if (types.isWeakMap(value)) {
      braces[0] = `${getPrefix(constructor, tag, 'WeakMap')}{`;
      formatter = () => [ctx.stylize('<items unknown>', 'special')];
    } else if (types.isBoxedPrimitive(value)) {
      base = getBoxedBase(value, ctx, keys, constructor, tag);
      if (keys.length === 0) return base;
    } else {
      if (keys.length === 0) return `${getCtxName(constructor, tag, 'Object')}{}`;
      braces[0] = `${getCtxName(constructor, tag, 'Object')}{`;
    }
  }

  if (recurseTimes > ctx.depth && ctx.depth !== null) {
    let name = StringPrototypeSlice(getCtxName(constructor, tag, 'Object') || 'Object ', 0, -1);
    if (constructor !== null) name = `[${name}]`;
    return ctx.stylize(name, 'special');
  }
  recurseTimes += 1;
  ctx.seen.add(value);
  ctx.currentDepth = recurseTimes;
  let output;
  try {
    output = formatter(ctx, value, recurseTimes);
    for (i = 0; i < keys.length; i++) {
      ArrayPrototypePush(output, formatProperty(ctx, value, recurseTimes, keys[i], extrasType));
    }
  } finally {
    ctx.seen.delete(value);
  }

  if (ctx.sorted) {
    // Objects (and Map and Set entries) sort whole; for arrays and typed
    // arrays only the extra keys after the elements do.
    const comparator = ctx.sorted === true ? undefined : ctx.sorted;
    if (extrasType === 'object') {
      ArrayPrototypeSort(output, comparator);
    } else if (keys.length > 1) {
      const tail = ArrayPrototypeSort(ArrayPrototypeSlice(output, output.length - keys.length), comparator);
      for (let k = 0; k < tail.length; k++) output[output.length - keys.length + k] = tail[k];
    }
  }

  if (ctx.circular !== undefined) {
    const index = ctx.circular.get(value);
    if (index !== undefined) {
      const reference = ctx.stylize(`<ref *${index}>`, 'special');
      if (base === '') braces[0] = `${reference} ${braces[0]}`;
      else base = `${reference} ${base}`;
    }
  }
  const res = reduceToSingleString(ctx, output, base, braces, extrasType, recurseTimes, value);
  return res;
}

function getCtxName(constructor, tag, fallback) {
  if (constructor === null) return getPrefix(constructor, tag, fallback);
  if (constructor === 'Object' && tag === '') return '';
  return getPrefix(constructor, tag, fallback);
}

function isIndex(key, length) {
  if (typeof key !== 'string' || key.length === 0) return false;
  const n = Number(key);
  return `${n}` === key && n >= 0 && n < length && MathFloor(n) === n;
}

function getFunctionBase(value, constructor, tag) {
  let type = 'Function';
  let source;
  try {
    source = FunctionPrototypeToString(value);
  } catch {
    source = '';
  }
  if (StringPrototypeSlice(source, 0, 5) === 'class' && RegExpPrototypeExec(/^class\b/, source) !== null) {
    let base = `[class ${value.name || '(anonymous)'}`;
    const superClass = ObjectGetPrototypeOf(value);
    if (superClass !== null && superClass.name) base += ` extends ${superClass.name}`;
    return `${base}]`;
  }
  if (types.isGeneratorFunction(value)) type = `Generator${type}`;
  if (types.isAsyncFunction(value)) type = `Async${type}`;
  let base = `[${type}`;
  if (constructor === null) base += ' (null prototype)';
  base += value.name === '' ? ' (anonymous)' : `: ${value.name}`;
  base += ']';
  if (constructor !== type && constructor !== null) base += ` ${constructor}`;
  if (tag !== '' && constructor !== tag) base += ` [${tag}]`;
  return base;
}

function getBoxedBase(value, ctx, keys, constructor, tag) {
  let fn;
  let type;
  if (types.isNumberObject(value)) { fn = NumberPrototypeValueOf; type = 'Number'; }
  else if (types.isStringObject(value)) {
    fn = StringPrototypeValueOf; type = 'String';
    // The index keys of a String object repeat its text.
    const length = fn(value).length;
    for (let i = keys.length - 1; i >= 0; i--) if (isIndex(keys[i], length)) keys.splice(i, 1);
  }
  else if (types.isBooleanObject(value)) { fn = BooleanPrototypeValueOf; type = 'Boolean'; }
  else if (types.isBigIntObject(value)) { fn = BigIntPrototypeValueOf; type = 'BigInt'; }
  else { fn = SymbolPrototypeValueOf; type = 'Symbol'; }
  let base = `[${type}`;
  if (type !== constructor) base += constructor === null ? ' (null prototype)' : ` (${constructor})`;
  base += `: ${formatPrimitive(stylizeNoColor, fn(value), ctx)}]`;
  if (tag !== '' && tag !== constructor) base += ` [${tag}]`;
  if (keys.length !== 0 || ctx.stylize === stylizeNoColor) return base;
  return ctx.stylize(base, StringPrototypeSlice(type, 0, 1).toLowerCase() + StringPrototypeSlice(type, 1));
}

function formatObjectEntries() {
  return [];
}

function formatArray(ctx, value, recurseTimes) {
  const length = value.length;
  const limit = MathMin(ctx.maxArrayLength, length);
  const output = [];
  let holes = 0;
  for (let i = 0; i < limit; i++) {
    if (!ObjectPrototypeHasOwnProperty(value, i)) {
      holes++;
      continue;
    }
    if (holes > 0) {
      ArrayPrototypePush(output, ctx.stylize(`<${holes} empty item${holes > 1 ? 's' : ''}>`, 'undefined'));
      holes = 0;
    }
    ArrayPrototypePush(output, formatArrayValue(ctx, value, recurseTimes, i));
  }
  if (holes > 0) {
    ArrayPrototypePush(output, ctx.stylize(`<${holes} empty item${holes > 1 ? 's' : ''}>`, 'undefined'));
  }
  if (length > limit) {
    const remaining = length - limit;
    ArrayPrototypePush(output, `... ${remaining} more item${remaining > 1 ? 's' : ''}`);
  }
  return output;
}

function formatArrayValue(ctx, value, recurseTimes, index) {
  const desc = ObjectGetOwnPropertyDescriptor(value, index);
  if (desc.value !== undefined || desc.get === undefined) {
    ctx.indentationLvl += 2;
    const str = formatValue(ctx, desc.value, recurseTimes);
    ctx.indentationLvl -= 2;
    return str;
  }
  return ctx.stylize(desc.set !== undefined ? '[Getter/Setter]' : '[Getter]', 'special');
}

function formatTypedArray(ctx, value, recurseTimes) {
  const length = TypedArrayPrototypeGetLength(value);
  const limit = MathMin(ctx.maxArrayLength, length);
  const output = [];
  for (let i = 0; i < limit; i++) {
    ArrayPrototypePush(output, formatPrimitive(ctx.stylize, value[i], ctx));
  }
  if (length > limit) {
    const remaining = length - limit;
    ArrayPrototypePush(output, `... ${remaining} more item${remaining > 1 ? 's' : ''}`);
  }
  if (ctx.showHidden) {
    ctx.indentationLvl += 2;
    for (const key of ['BYTES_PER_ELEMENT', 'length', 'byteLength', 'byteOffset', 'buffer']) {
      ArrayPrototypePush(output, `[${key}]: ${formatValue(ctx, value[key], recurseTimes, true)}`);
    }
    ctx.indentationLvl -= 2;
  }
  return output;
}

function formatArrayBuffer(ctx, value) {
  // A detached buffer has no bytes to show, and no view can be made on it.
  if (types.isArrayBuffer(value) && ArrayBufferPrototypeGetDetached(value)) {
    return [ctx.stylize('(detached)', 'special')];
  }
  const bytes = new Uint8Array(value);
  const limit = MathMin(ctx.maxArrayLength, bytes.length);
  let hex = '';
  for (let i = 0; i < limit; i++) {
    if (i > 0) hex += ' ';
    hex += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  }
  const remaining = bytes.length - limit;
  if (remaining > 0) hex += ` ... ${remaining} more byte${remaining > 1 ? 's' : ''}`;
  return [`${ctx.stylize('[Uint8Contents]', 'special')}: <${hex}>`];
}

function formatSet(ctx, value, recurseTimes) {
  const output = [];
  ctx.indentationLvl += 2;
  // Only the entries shown are read, through the built-in iterator.
  const iterator = SetPrototypeValues(value);
  for (let count = 0; count < ctx.maxArrayLength; count++) {
    const step = SetIteratorPrototypeNext(iterator);
    if (step.done) break;
    ArrayPrototypePush(output, formatValue(ctx, step.value, recurseTimes));
  }
  const size = SetPrototypeGetSize(value);
  if (size > ctx.maxArrayLength) ArrayPrototypePush(output, `... ${size - ctx.maxArrayLength} more item${size - ctx.maxArrayLength > 1 ? 's' : ''}`);
  ctx.indentationLvl -= 2;
  return output;
}

function formatMap(ctx, value, recurseTimes) {
  const output = [];
  ctx.indentationLvl += 2;
  const iterator = MapPrototypeEntries(value);
  for (let count = 0; count < ctx.maxArrayLength; count++) {
    const step = MapIteratorPrototypeNext(iterator);
    if (step.done) break;
    const { 0: k, 1: v } = step.value;
    ArrayPrototypePush(output, `${formatValue(ctx, k, recurseTimes)} => ${formatValue(ctx, v, recurseTimes)}`);
  }
  const size = MapPrototypeGetSize(value);
  if (size > ctx.maxArrayLength) ArrayPrototypePush(output, `... ${size - ctx.maxArrayLength} more item${size - ctx.maxArrayLength > 1 ? 's' : ''}`);
  ctx.indentationLvl -= 2;
  return output;
}

function formatPromise(ctx, value, recurseTimes) {
  const { 0: state, 1: result } = lazyUtilBinding().getPromiseDetails(value);
  const { kPending, kRejected } = lazyUtilBinding().constants;
  if (state === kPending) return [ctx.stylize('<pending>', 'special')];
  ctx.indentationLvl += 2;
  const str = formatValue(ctx, result, recurseTimes);
  ctx.indentationLvl -= 2;
  return [state === kRejected ? `${ctx.stylize('<rejected>', 'special')} ${str}` : str];
}

// The entries an iterator has left, read without advancing it. Entries of
// `entries()` come as pairs and are shown as such.
function formatIterator(braces, ctx, value, recurseTimes) {
  const { 0: entries, 1: isKeyValue } = lazyUtilBinding().previewEntries(value, true);
  const output = [];
  ctx.indentationLvl += 2;
  if (isKeyValue) {
    braces[0] = StringPrototypeReplace(braces[0], kIteratorBrace, ' Entries] {');
    const pairs = entries.length / 2;
    const limit = MathMin(ctx.maxArrayLength, pairs);
    for (let i = 0; i < limit; i++) {
      const pair = [formatValue(ctx, entries[2 * i], recurseTimes),
                    formatValue(ctx, entries[2 * i + 1], recurseTimes)];
      ArrayPrototypePush(output, reduceToSingleString(ctx, pair, '', ['[', ']'], 'array', recurseTimes));
    }
    if (pairs > limit) ArrayPrototypePush(output, moreItems(pairs - limit));
  } else {
    const limit = MathMin(ctx.maxArrayLength, entries.length);
    for (let i = 0; i < limit; i++) {
      ArrayPrototypePush(output, formatValue(ctx, entries[i], recurseTimes));
    }
    if (entries.length > limit) ArrayPrototypePush(output, moreItems(entries.length - limit));
  }
  ctx.indentationLvl -= 2;
  return output;
}

function moreItems(remaining) {
  return `... ${remaining} more item${remaining > 1 ? 's' : ''}`;
}

function formatProperty(ctx, value, recurseTimes, key, type) {
  let name;
  let str;
  const desc = ObjectGetOwnPropertyDescriptor(value, key) ||
    { value: value[key], enumerable: true };
  if (desc.value !== undefined) {
    const diff = ctx.compact !== true || type !== 'object' ? 2 : 3;
    ctx.indentationLvl += diff;
    str = formatValue(ctx, desc.value, recurseTimes);
    ctx.indentationLvl -= diff;
  } else if (desc.get !== undefined) {
    const label = desc.set !== undefined ? 'Getter/Setter' : 'Getter';
    if (ctx.getters && (ctx.getters === true ||
        (ctx.getters === 'get' && desc.set === undefined) ||
        (ctx.getters === 'set' && desc.set !== undefined))) {
      try {
        const tmp = FunctionPrototypeCall(desc.get, value);
        ctx.indentationLvl += 2;
        if (tmp === null || (typeof tmp !== 'object' && typeof tmp !== 'function')) {
          str = `${ctx.stylize(`[${label}:`, 'special')} ${formatValue(ctx, tmp, recurseTimes)}${ctx.stylize(']', 'special')}`;
        } else {
          str = `${ctx.stylize(`[${label}]`, 'special')} ${formatValue(ctx, tmp, recurseTimes)}`;
        }
        ctx.indentationLvl -= 2;
      } catch (err) {
        str = ctx.stylize(`[${label}: <Inspection threw (${err && err.message})>]`, 'special');
      }
    } else {
      str = ctx.stylize(`[${label}]`, 'special');
    }
  } else if (desc.set !== undefined) {
    str = ctx.stylize('[Setter]', 'special');
  } else {
    str = ctx.stylize('undefined', 'undefined');
  }
  if (type === 'array' && typeof key === 'string' && isIndex(key, Infinity)) return str;
  name = formatKey(ctx, key, desc.enumerable);
  return `${name}: ${str}`;
}

function isBelowBreakLength(ctx, output, start, base) {
  let totalLength = output.length + start;
  if (totalLength + output.length > ctx.breakLength) return false;
  for (let i = 0; i < output.length; i++) {
    totalLength += output[i].length;
    if (totalLength > ctx.breakLength) return false;
  }
  return base === '' || !StringPrototypeIncludes(base, '\n');
}

// Groups many short array items into aligned columns.
function groupArrayElements(ctx, output, value) {
  let totalLength = 0;
  let maxLength = 0;
  let i = 0;
  let outputLength = output.length;
  if (ctx.maxArrayLength < output.length) outputLength--;
  const separatorSpace = 2;
  const dataLen = new Array(outputLength);
  for (; i < outputLength; i++) {
    const len = output[i].length;
    dataLen[i] = len;
    totalLength += len + separatorSpace;
    if (maxLength < len) maxLength = len;
  }
  const actualMax = maxLength + separatorSpace;
  if (actualMax * 3 + ctx.indentationLvl < ctx.breakLength &&
      (totalLength / actualMax > 5 || maxLength <= 6)) {
    const approxCharHeights = 2.5;
    const averageBias = MathSqrt(actualMax - totalLength / output.length);
    const biasedMax = MathMax(actualMax - 3 - averageBias, 1);
    const columns = MathMin(
      MathRound(MathSqrt(approxCharHeights * biasedMax * outputLength) / biasedMax),
      MathFloor((ctx.breakLength - ctx.indentationLvl) / actualMax),
      ctx.compact * 4,
      15);
    if (columns <= 1) return output;
    const tmp = [];
    const maxLineLength = [];
    for (let c = 0; c < columns; c++) {
      let lineLength = 0;
      for (let j = c; j < output.length; j += columns) {
        if (dataLen[j] > lineLength) lineLength = dataLen[j];
      }
      ArrayPrototypePush(maxLineLength, lineLength + separatorSpace);
    }
    const numeric = value !== undefined && ArrayPrototypeReduce(output, (ok, _, idx) =>
      ok && (typeof value[idx] === 'number' || typeof value[idx] === 'bigint'), true);
    for (i = 0; i < outputLength; i += columns) {
      const max = MathMin(i + columns, outputLength);
      let str = '';
      let j = i;
      for (; j < max - 1; j++) {
        const padding = maxLineLength[j - i] + output[j].length - dataLen[j];
        str += numeric ? StringPrototypePadStart(`${output[j]}, `, padding, ' ') : StringPrototypePadEnd(`${output[j]}, `, padding, ' ');
      }
      if (numeric) {
        const padding = maxLineLength[j - i] + output[j].length - dataLen[j] - separatorSpace;
        str += output[j].padStart(padding, ' ');
      } else {
        str += output[j];
      }
      ArrayPrototypePush(tmp, str);
    }
    if (ctx.maxArrayLength < output.length) ArrayPrototypePush(tmp, output[outputLength]);
    return tmp;
  }
  return output;
}

function reduceToSingleString(ctx, output, base, braces, extrasType, recurseTimes, value) {
  if (ctx.compact !== true) {
    if (typeof ctx.compact === 'number' && ctx.compact >= 1) {
      const entries = output.length;
      if (extrasType === 'array' && entries > 6) output = groupArrayElements(ctx, output, value);
      if (ctx.currentDepth - recurseTimes < ctx.compact && entries === output.length) {
        const start = output.length + ctx.indentationLvl + braces[0].length + base.length + 10;
        if (isBelowBreakLength(ctx, output, start, base)) {
          const joined = ArrayPrototypeJoin(output, ', ');
          if (!StringPrototypeIncludes(joined, '\n')) {
            return `${base ? `${base} ` : ''}${braces[0]} ${joined} ${braces[1]}`;
          }
        }
      }
    }
    const indentation = `\n${StringPrototypeRepeat(' ', ctx.indentationLvl)}`;
    return `${base ? `${base} ` : ''}${braces[0]}${indentation}  ${ArrayPrototypeJoin(output, `,${indentation}  `)}${indentation}${braces[1]}`;
  }
  if (isBelowBreakLength(ctx, output, 0, base)) {
    return `${braces[0]}${base ? ` ${base}` : ''} ${ArrayPrototypeJoin(output, ', ')} ${braces[1]}`;
  }
  const indentation = StringPrototypeRepeat(' ', ctx.indentationLvl);
  const ln = base === '' && braces[0].length === 1 ? ' ' : `${base ? ` ${base}` : ''}\n${indentation}  `;
  return `${braces[0]}${ln}${ArrayPrototypeJoin(output, `,\n${indentation}  `)} ${braces[1]}`;
}

/**
 * Renders any value as text.
 * @param {any} value
 * @param {object} [opts] showHidden, depth, colors, customInspect, maxArrayLength,
 *   maxStringLength, breakLength, compact, sorted, getters, numericSeparator
 * @returns {string}
 */
function inspect(value, opts) {
  const ctx = {
    budget: {},
    indentationLvl: 0,
    seen: new SafeSet(),
    currentDepth: 0,
    stylize: stylizeNoColor,
    showHidden: inspectDefaultOptions.showHidden,
    depth: inspectDefaultOptions.depth,
    colors: inspectDefaultOptions.colors,
    customInspect: inspectDefaultOptions.customInspect,
    showProxy: inspectDefaultOptions.showProxy,
    maxArrayLength: inspectDefaultOptions.maxArrayLength,
    maxStringLength: inspectDefaultOptions.maxStringLength,
    breakLength: inspectDefaultOptions.breakLength,
    compact: inspectDefaultOptions.compact,
    sorted: inspectDefaultOptions.sorted,
    getters: inspectDefaultOptions.getters,
    numericSeparator: inspectDefaultOptions.numericSeparator,
    circular: undefined,
    userOptions: undefined,
  };
  if (arguments.length > 2) {
    // Legacy form inspect(value, showHidden, depth, colors).
    if (arguments[2] !== undefined) ctx.depth = arguments[2];
    if (arguments.length > 3 && arguments[3] !== undefined) ctx.colors = arguments[3];
  }
  if (typeof opts === 'boolean') {
    ctx.showHidden = opts;
  } else if (opts) {
    // Walking the keys of a string would visit every character.
    if (typeof opts !== 'object' && typeof opts !== 'function') {
      const { codes: { ERR_INVALID_ARG_TYPE } } = require('internal/errors');
      throw new ERR_INVALID_ARG_TYPE('options', 'Object', opts);
    }
    const optKeys = ObjectKeys(opts);
    for (let i = 0; i < optKeys.length; ++i) {
      const key = optKeys[i];
      if (ObjectPrototypeHasOwnProperty(inspectDefaultOptions, key) || key === 'stylize') {
        ctx[key] = opts[key];
      } else if (ctx.userOptions === undefined) {
        ctx.userOptions = opts;
      }
    }
  }
  if (ctx.userOptions === undefined) ctx.userOptions = opts && typeof opts === 'object' ? opts : {};
  if (ctx.colors) ctx.stylize = stylizeWithColor;
  if (ctx.maxArrayLength === null) ctx.maxArrayLength = Infinity;
  if (ctx.maxStringLength === null) ctx.maxStringLength = Infinity;
  if (ctx.depth === Infinity) ctx.depth = null;
  return formatValue(ctx, value, 0);
}
inspect.custom = customInspectSymbol;
inspect.colors = colors;
inspect.styles = styles;
ObjectDefineProperty(inspect, 'defaultOptions', {
  __proto__: null,
  get() { return inspectDefaultOptions; },
  set(options) {
    if (options === null || typeof options !== 'object') {
      const { codes: { ERR_INVALID_ARG_TYPE } } = require('internal/errors');
      throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
    }
    ObjectAssign(inspectDefaultOptions, options);
  },
});

function formatNumberDirective(fn, value) {
  if (typeof value === 'bigint') return fn(`${value}n`, 'bigint');
  if (typeof value === 'symbol') return fn('NaN', 'number');
  return formatNumber(fn, Number(value), false);
}

/**
 * printf-like formatting with %s %d %i %f %j %o %O %c %%; the remaining
 * arguments are appended, strings as they are and other values inspected.
 */
function formatWithOptions(inspectOptions, ...args) {
  if (inspectOptions === null || typeof inspectOptions !== 'object') {
    const { codes: { ERR_INVALID_ARG_TYPE } } = require('internal/errors');
    throw new ERR_INVALID_ARG_TYPE('inspectOptions', 'object', inspectOptions);
  }
  return formatWithOptionsInternal(inspectOptions, args);
}

function formatWithOptionsInternal(inspectOptions, args) {
  const first = args[0];
  let a = 0;
  let str = '';
  let join = '';
  const stylize = inspectOptions?.colors ? stylizeWithColor : stylizeNoColor;
  if (typeof first === 'string') {
    if (args.length === 1) return first;
    let tempStr;
    let lastPos = 0;
    for (let i = 0; i < first.length - 1; i++) {
      if (StringPrototypeCharCodeAt(first, i) === 37) { // '%'
        const nextChar = StringPrototypeCharCodeAt(first, ++i);
        if (a + 1 !== args.length) {
          switch (nextChar) {
            case 115: { // 's'
              const tempArg = args[++a];
              if (typeof tempArg === 'number') tempStr = formatNumber(stylize, tempArg, false);
              else if (typeof tempArg === 'bigint') tempStr = stylize(`${tempArg}n`, 'bigint');
              else if (typeof tempArg !== 'object' || tempArg === null || !hasBuiltInToString(tempArg)) tempStr = String(tempArg);
              else tempStr = inspect(tempArg, { ...inspectOptions, depth: 0, colors: false, compact: 3 });
              break;
            }
            case 106: // 'j'
              try {
                tempStr = JSONStringify(args[++a]);
              } catch (err) {
                // The engine words it "cyclic object value".
                const text = String(err && err.message);
                if (err instanceof TypeError &&
                    (StringPrototypeIncludes(text, 'circular') || StringPrototypeIncludes(text, 'cyclic'))) {
                  tempStr = '[Circular]';
                } else {
                  throw err;
                }
              }
              break;
            case 100: // 'd'
              tempStr = formatNumberDirective(stylize, args[++a]);
              break;
            case 79: // 'O'
              tempStr = inspect(args[++a], inspectOptions);
              break;
            case 111: // 'o'
              tempStr = inspect(args[++a], { ...inspectOptions, showHidden: true, showProxy: true, depth: 4 });
              break;
            case 105: { // 'i'
              const tempInteger = args[++a];
              if (typeof tempInteger === 'bigint') tempStr = stylize(`${tempInteger}n`, 'bigint');
              else if (typeof tempInteger === 'symbol') tempStr = stylize('NaN', 'number');
              else tempStr = formatNumber(stylize, NumberParseInt(tempInteger), false);
              break;
            }
            case 102: { // 'f'
              const tempFloat = args[++a];
              tempStr = typeof tempFloat === 'symbol' ? stylize('NaN', 'number')
                                                      : formatNumber(stylize, NumberParseFloat(tempFloat), false);
              break;
            }
            case 99: // 'c'
              a += 1;
              tempStr = '';
              break;
            case 37: // '%'
              str += StringPrototypeSlice(first, lastPos, i);
              lastPos = i + 1;
              continue;
            default:
              continue;
          }
          if (lastPos !== i - 1) str += StringPrototypeSlice(first, lastPos, i - 1);
          str += tempStr;
          lastPos = i + 1;
        } else if (nextChar === 37) {
          str += StringPrototypeSlice(first, lastPos, i);
          lastPos = i + 1;
        }
      }
    }
    if (lastPos !== 0) {
      a++;
      join = ' ';
      if (lastPos < first.length) str += StringPrototypeSlice(first, lastPos);
    }
  }
  while (a < args.length) {
    const value = args[a];
    str += join;
    str += typeof value !== 'string' ? inspect(value, inspectOptions) : value;
    join = ' ';
    a++;
  }
  return str;
}

// %s shows an object through inspect unless it has a toString of its own
// (one written in script rather than a built-in one).
function hasBuiltInToString(value) {
  let proto = value;
  while (proto !== null) {
    const desc = ObjectGetOwnPropertyDescriptor(proto, 'toString');
    if (desc !== undefined) {
      if (typeof desc.value !== 'function') return true;
      return StringPrototypeIncludes(FunctionPrototypeToString(desc.value), '[native code]');
    }
    proto = ObjectGetPrototypeOf(proto);
  }
  return true;
}

/** format(fmt, ...args) with the default inspect options. */
function format(...args) {
  return formatWithOptionsInternal(undefined, args);
}

const kIteratorBrace = hardenRegExp(/ Iterator] {$/);
const ansiPattern = hardenRegExp(/[\u001B\u009B][[\]()#;?]*(?:(?:(?:(?:;[-a-zA-Z\d/#&.:=?%@~_]+)*|[a-zA-Z\d]+(?:;[-a-zA-Z\d/#&.:=?%@~_]*)*)?\u0007)|(?:(?:\d{1,4}(?:;\d{0,4})*)?[\dA-PR-TZcf-ntqry=><~]))/g);

/** The text without ANSI escape sequences. */
function stripVTControlCharacters(str) {
  return StringPrototypeReplace(str, ansiPattern, '');
}

/**
 * Columns the text takes on a terminal, as ICU's character properties say
 * (wide and emoji characters count two, combining marks nothing).
 */
function getStringWidth(str, removeControlChars = true) {
  if (removeControlChars) str = stripVTControlCharacters(str);
  let width = 0;
  // Printable ASCII is one column each; the rest goes to ICU, composed
  // first so that a letter and its accent count once.
  for (let i = 0; i < str.length; i++) {
    const code = StringPrototypeCharCodeAt(str, i);
    if (code >= 127) {
      width += internalBinding('icu').getStringWidth(
        StringPrototypeNormalize(StringPrototypeSlice(str, i), 'NFC'));
      break;
    }
    if (code >= 32) width++;
  }
  return width;
}

module.exports = {
  format,
  formatWithOptions,
  getStringWidth,
  inspect,
  inspectDefaultOptions,
  stripVTControlCharacters,
};

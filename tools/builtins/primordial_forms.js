'use strict';

// Writes the generated block of lib/internal/per_context/primordials.js:
// one function of its own per uncurried or bound primordial (see the
// comment above the block for why). Run it with the built runtime after an
// engine update, then rebuild:
//   out/vorn tools/builtins/primordial_forms.js lib/internal/per_context/primordials.js
// test/js/internal/test-primordial-forms.js fails when the block no longer
// covers every member the engine has.

const fs = require('fs');

const BEGIN = '// BEGIN GENERATED FORMS (tools/builtins/primordial_forms.js)\n';
const END = '// END GENERATED FORMS\n';

// The same sources, in the same order, as the runtime's copier
// (src/vorn_primordials.cc) and the iterator prototypes of the script.
const constructors = [
  'AggregateError', 'Array', 'ArrayBuffer', 'BigInt', 'BigInt64Array',
  'BigUint64Array', 'Boolean', 'DataView', 'Date', 'Error', 'EvalError',
  'FinalizationRegistry', 'Float32Array', 'Float64Array', 'Function',
  'Int16Array', 'Int32Array', 'Int8Array', 'Iterator', 'Map', 'Number',
  'Object', 'RangeError', 'ReferenceError', 'RegExp', 'Set', 'String',
  'Symbol', 'SyntaxError', 'TypeError', 'URIError', 'Uint16Array',
  'Uint32Array', 'Uint8Array', 'Uint8ClampedArray', 'WeakMap', 'WeakRef',
  'WeakSet',
];
const { getPrototypeOf } = Reflect;
const iteratorPrototypes = [
  ['ArrayIteratorPrototype', () => getPrototypeOf([][Symbol.iterator]())],
  ['AsyncFunctionPrototype', () => getPrototypeOf(async function() {})],
  ['AsyncGeneratorFunctionPrototype', () => getPrototypeOf(async function* () {})],
  ['AsyncIteratorPrototype',
   () => getPrototypeOf(getPrototypeOf(async function* () {}).prototype)],
  ['GeneratorFunctionPrototype', () => getPrototypeOf(function* () {})],
  ['IteratorHelperPrototype',
   () => getPrototypeOf(Iterator.prototype.map.call([].values(), (x) => x))],
  ['MapIteratorPrototype', () => getPrototypeOf(new Map()[Symbol.iterator]())],
  ['RegExpStringIteratorPrototype',
   () => getPrototypeOf(RegExp.prototype[Symbol.matchAll].call(/a/g, ''))],
  ['SetIteratorPrototype', () => getPrototypeOf(new Set()[Symbol.iterator]())],
  ['StringIteratorPrototype', () => getPrototypeOf(''[Symbol.iterator]())],
  ['WrapForValidIteratorPrototype',
   () => getPrototypeOf(Iterator.from({ next() { return { done: true }; } }))],
];
// Statics that also get a form taking their arguments as one array, with
// the object they are called on.
const staticVarargs = {
  ArrayOf: 'Array', MathHypot: 'Math', MathMax: 'Math', MathMin: 'Math',
  StringFromCharCode: 'String', StringFromCodePoint: 'String',
};
const uncurriedVarargs = [
  'ArrayPrototypePush', 'ArrayPrototypeUnshift', 'StringPrototypeConcat', 'TypedArrayOf',
];

function newKey(key) {
  if (typeof key === 'symbol') {
    const text = key.description;
    return `Symbol${text[7].toUpperCase()}${text.slice(8)}`;
  }
  return `${key[0].toUpperCase()}${key.slice(1)}`;
}

// name -> declared length, for every member taken with its receiver first.
const uncurried = new Map();
// Accessor members: name -> 'get' or 'set'.
const accessors = new Map();
function addAccessor(prefix, name, desc) {
  uncurried.set(`${prefix}Get${name}`, 0);
  accessors.set(`${prefix}Get${name}`, 'get');
  if (desc.set !== undefined) {
    uncurried.set(`${prefix}Set${name}`, 1);
    accessors.set(`${prefix}Set${name}`, 'set');
  }
}
function addPrototype(object, prefix) {
  for (const key of Reflect.ownKeys(object)) {
    const desc = Reflect.getOwnPropertyDescriptor(object, key);
    const name = newKey(key);
    if ('get' in desc) {
      addAccessor(prefix, name, desc);
    } else if (typeof desc.value === 'function') {
      uncurried.set(`${prefix}${name}`, desc.value.length);
    }
  }
}
// Statics are copied as they are, but accessors among them are uncurried
// too.
function addStaticAccessors(object, prefix) {
  for (const key of Reflect.ownKeys(object)) {
    const desc = Reflect.getOwnPropertyDescriptor(object, key);
    if ('get' in desc) addAccessor(prefix, newKey(key), desc);
  }
}
for (const name of ['Atomics', 'JSON', 'Math', 'Proxy', 'Reflect']) {
  if (globalThis[name] !== undefined) addStaticAccessors(globalThis[name], name);
}
for (const name of constructors) {
  const constructor = globalThis[name];
  if (constructor === undefined) continue;
  addStaticAccessors(constructor, name);
  addPrototype(constructor.prototype, `${name}Prototype`);
}
addStaticAccessors(Promise, 'Promise');
addPrototype(Promise.prototype, 'PromisePrototype');
const typedArray = getPrototypeOf(Uint8Array);
addPrototype(typedArray, 'TypedArray');
addPrototype(typedArray.prototype, 'TypedArrayPrototype');
for (const [name, find] of iteratorPrototypes) {
  let prototype;
  try {
    prototype = find();
  } catch {
    continue;
  }
  if (prototype !== null && typeof prototype === 'object') addPrototype(prototype, name);
}

// Promise statics, called on Promise.
const bound = new Map();
for (const key of Reflect.ownKeys(Promise)) {
  const desc = Reflect.getOwnPropertyDescriptor(Promise, key);
  if (typeof desc.value === 'function') bound.set(`Promise${newKey(key)}`, desc.value.length);
}

// Some names are no identifiers (RegExp's legacy statics: "RegExpGet$&").
const key = (name) => (/^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name));

// Methods whose result depends on how many arguments they were given, not
// only on their values: an argument left out is not the same as one passed
// as undefined (push, splice, reduce's initial value, the Date setters...).
// Their forms pass on exactly the arguments given, through `arguments`.
// The engine never inlines a function that uses `arguments`, so the other
// forms avoid it.
const countSensitive = new Set([
  'ArrayPrototypeConcat', 'ArrayPrototypeLastIndexOf', 'ArrayPrototypePush',
  'ArrayPrototypeReduce', 'ArrayPrototypeReduceRight', 'ArrayPrototypeSplice',
  'ArrayPrototypeToSpliced', 'ArrayPrototypeUnshift',
  'DatePrototypeSetFullYear', 'DatePrototypeSetHours', 'DatePrototypeSetMinutes',
  'DatePrototypeSetMonth', 'DatePrototypeSetSeconds', 'DatePrototypeSetUTCFullYear',
  'DatePrototypeSetUTCHours', 'DatePrototypeSetUTCMinutes', 'DatePrototypeSetUTCMonth',
  'DatePrototypeSetUTCSeconds',
  'FunctionPrototypeBind', 'FunctionPrototypeCall',
  'IteratorPrototypeReduce', 'StringPrototypeConcat',
  'TypedArrayOf', 'TypedArrayPrototypeLastIndexOf', 'TypedArrayPrototypeReduce',
  'TypedArrayPrototypeReduceRight',
]);

// Parameter names; f and t are the form's own.
const letters = 'abcdeghijklmnopqrsuvwxyz';
const names = (count, from = 0) => [...letters.slice(from, from + count)];

// Members that read two arguments or more beyond their declared length
// (`length` counts only the arguments before the first optional one):
// their forms take that many.
const moreArguments = {
  ArrayPrototypeFill: 3, StringPrototypeLocaleCompare: 3, TypedArrayFrom: 3,
  TypedArrayPrototypeFill: 3,
};
const argumentCount = (name, length) =>
  moreArguments[name] ??
  (/ToLocale(Date|Time)?String$/.test(name) ? Math.max(length, 2) : length);

// Any other member: the arguments it takes are passed on as they are, with
// trailing ones left out passed as undefined (the same to these methods);
// one more argument than that (indexOf's fromIndex, map's thisArg) sends
// the call through Reflect.apply. Passing exactly the arguments a call site
// gives lets the engine inline the methods it knows (charCodeAt, exec) in
// the form and the form at the call site. The shape is kept this small on
// purpose: the engine stops inlining the form with more branches or calls.
function plainForm(name, index, receiver, length, table, receiverParam) {
  const declared = names(argumentCount(name, length));
  const params = receiverParam ? [receiverParam, ...declared, 'z'] : [...declared, 'z'];
  return `(${params.join(', ')}) { const f = ${table}[${index}]; ` +
         `if (f.call === C) { if (z === undefined) return f.call(${[receiver, ...declared].join(', ')}); } ` +
         `return G(f, ${receiver}, ${[...declared, 'z'].join(', ')}); }`;
}

// Up to one argument more than declared (at most four) take their own
// case; calls with more take the general path.
function countedForm(name, index, length) {
  const most = Math.min(Math.max(length, 0) + 1, 4);
  const params = names(most);
  const cases = [];
  for (let count = 0; count <= most; count++) {
    cases.push(`case ${count + 1}: return f.call(${['t', ...params.slice(0, count)].join(', ')});`);
  }
  return `(${['t', ...params].join(', ')}) { const f = MU[${index}]; ` +
         `if (f.call === C) switch (arguments.length) { ${cases.join(' ')} } ` +
         'return H(f, t, arguments); }';
}

// One member's installation: the original function `f` read from the
// primordials object, where the runtime or the script left it under the
// member's name, is kept in `table` and replaced by its form. Forms are
// named after the member and are no constructors (as bound methods were
// not): an arrow function bound to a constant of the member's name, which
// costs a start about half of a method of an object literal made for it;
// a form that reads `arguments` or whose name is no identifier is such a
// method.
function install(name, table, index, form, source = `P${access(name)}`) {
  let made;
  if (/^[A-Za-z_$][\w$]*$/.test(name) && !form.includes('arguments')) {
    made = `const ${name} = ${form.replace(/^(\([^)]*\)) \{/, '$1 => {')}; P.${name} = ${name};`;
  } else {
    made = `P${access(name)} = { ${key(name)}${form} }${access(name)};`;
  }
  return `  if ((f = ${source}) !== undefined) { ${table}[${index}] = f; ${made} n++; }`;
}
const access = (name) => (/^[A-Za-z_$][\w$]*$/.test(name) ? `.${name}` : `[${key(name)}]`);

const lines = [];
lines.push('// Installs the forms on P; returns how many members taken with their');
lines.push('// receiver first and how many bound statics were found.');
lines.push('function installPrimordialForms(P, MU, MB, MA, V, C, A, G, H, D) {');
lines.push('  /* eslint-disable max-len */');
lines.push('  let f;');
lines.push('  let n = 0;');
let i = 0;
const uncurriedIndex = new Map();
for (const [name, length] of uncurried) {
  let form;
  if (countSensitive.has(name)) {
    form = countedForm(name, i, length);
  } else if (accessors.has(name)) {
    const v = accessors.get(name) === 'set' ? ', v' : '';
    form = `(t${v}) { const f = MU[${i}]; if (f.call === C) return f.call(t${v}); return G(f, t${v}); }`;
  } else {
    form = plainForm(name, i, 't', length, 'MU', 't');
  }
  uncurriedIndex.set(name, i);
  lines.push(install(name, 'MU', i++, form));
}
lines.push('  const uncurried = n;');
lines.push('  n = 0;');
i = 0;
for (const [name, length] of bound) {
  lines.push(install(name, 'MB', i, plainForm(name, i, 'V.Promise', length, 'MB')));
  i++;
}
// The array-argument forms are new properties: D defines them as the
// others are (not enumerable).
i = 0;
for (const name of uncurriedVarargs) {
  const index = i++;
  lines.push(`  if ((f = MU[${uncurriedIndex.get(name)}]) !== undefined) { MA[${index}] = f; ` +
             `D(P, '${name}Apply', { ${name}Apply(t, a) { const f = MA[${index}]; ` +
             `if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); } }.${name}Apply); }`);
}
for (const [name, receiver] of Object.entries(staticVarargs)) {
  const index = i++;
  lines.push(`  if ((f = P.${name}) !== undefined) { MA[${index}] = f; ` +
             `D(P, '${name}Apply', { ${name}Apply(a) { const f = MA[${index}]; ` +
             `if (f.apply === A) return f.apply(V.${receiver}, a); return G(A, f, V.${receiver}, a); } }.${name}Apply); }`);
}
lines.push('  /* eslint-enable max-len */');
lines.push('  return [uncurried, n];');
lines.push('}');

const file = process.argv[2];
const text = fs.readFileSync(file, 'utf8');
const begin = text.indexOf(BEGIN);
const end = text.indexOf(END);
if (begin < 0 || end < begin) {
  console.error(`${file}: no generated block`);
  process.exit(1);
}
fs.writeFileSync(file, text.slice(0, begin + BEGIN.length) + lines.join('\n') + '\n' +
                 text.slice(end));
console.log(`${uncurried.size} uncurried, ${bound.size} bound, ` +
            `${uncurriedVarargs.length + Object.keys(staticVarargs).length} applied`);

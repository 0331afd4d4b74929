'use strict';

// File: a Blob with a name and a last-modified time.

const {
  DateNow,
  NumberIsFinite,
  MathTrunc,
  ObjectDefineProperties,
  ObjectSetPrototypeOf,
  Symbol,
  SymbolToStringTag,
} = primordials;

const { Blob } = require('internal/blob');
const {
  markTransferMode,
  kClone,
  kDeserialize,
} = require('internal/worker/js_transferable');
const {
  codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const { customInspectSymbol: kInspect, kEnumerableProperty } =
  require('internal/util');
const { validateObject } = require('internal/validators');

const kName = Symbol('kName');
const kLastModified = Symbol('kLastModified');

class File extends Blob {
  /**
   * @param {Iterable} fileBits
   * @param {string} fileName
   * @param {{ type?: string, endings?: string, lastModified?: number }} [options]
   */
  constructor(fileBits, fileName, options = {}) {
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('fileBits', 'fileName');
    super(fileBits, options);
    if (options !== null) validateObject(options, 'options');
    let lastModified = options?.lastModified;
    if (lastModified !== undefined) {
      lastModified = +lastModified;
      lastModified = NumberIsFinite(lastModified) ? MathTrunc(lastModified) : 0;
    } else {
      lastModified = DateNow();
    }
    this[kName] = `${fileName}`;
    this[kLastModified] = lastModified;
  }

  [kClone]() {
    const { data } = super[kClone]();
    data.name = this[kName];
    data.lastModified = this[kLastModified];
    return { data, deserializeInfo: 'internal/file:ClonedFile' };
  }

  [kDeserialize](data) {
    super[kDeserialize](data);
    this[kName] = data.name;
    this[kLastModified] = data.lastModified;
  }

  get name() {
    if (!(kName in this)) throw new ERR_INVALID_THIS('File');
    return this[kName];
  }

  get lastModified() {
    if (!(kName in this)) throw new ERR_INVALID_THIS('File');
    return this[kLastModified];
  }

  [kInspect](depth, options) {
    if (depth < 0) return this;
    const { inspect } = require('internal/util/inspect');
    return `File ${inspect({
      size: this.size, type: this.type, name: this.name,
      lastModified: this.lastModified,
    }, { ...options, depth: options.depth == null ? null : options.depth - 1 })}`;
  }
}

ObjectDefineProperties(File.prototype, {
  name: kEnumerableProperty,
  lastModified: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'File' },
});

// The empty File a clone arrives in; its data comes through kDeserialize.
function ClonedFile() {
  markTransferMode(this, true, false);
}
ClonedFile.prototype = File.prototype;
ObjectSetPrototypeOf(ClonedFile, File);

module.exports = { File, ClonedFile };

'use strict';

// VirtualFileSystem: the fs functions people know (sync, promise, streams,
// descriptors, watching) over a provider instead of the disk.

const {
  ArrayPrototypeMap,
  MathMax,
  MathMin,
  ObjectFreeze,
  SafeSet,
} = primordials;

const { Buffer } = require('buffer');
const pathModule = require('path');
const { codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE } } = require('internal/errors');
const { isArrayBufferView } = require('internal/util/types');
const { MemoryProvider } = require('internal/vfs/providers/memory');
const { VirtualProvider } = require('internal/vfs/provider');
const { VirtualStats } = require('internal/vfs/stats');
const vfsErrors = require('internal/vfs/errors');
const descriptors = require('internal/vfs/fd');
const router = require('internal/vfs/router');

function toPath(path, name = 'path') {
  if (typeof path === 'string') return pathModule.posix.resolve('/', path);
  if (path instanceof URL && path.protocol === 'file:') return require('internal/url').fileURLToPath(path);
  if (Buffer.isBuffer(path)) return pathModule.posix.resolve('/', path.toString());
  throw new ERR_INVALID_ARG_TYPE(name, ['string', 'Buffer', 'URL'], path);
}

function encodingOf(options) {
  if (typeof options === 'string') return options;
  return options?.encoding ?? undefined;
}

function toBuffer(data, encoding) {
  if (typeof data === 'string') return Buffer.from(data, encoding ?? 'utf8');
  if (isArrayBufferView(data)) return Buffer.from(data.buffer, data.byteOffset, data.byteLength);
  throw new ERR_INVALID_ARG_TYPE('data', ['string', 'Buffer', 'TypedArray', 'DataView'], data);
}

// What an fs flag string asks for.
function parseFlags(flags = 'r') {
  switch (flags) {
    case 'r': return { readable: true, writable: false, create: false, truncate: false, append: false, exclusive: false };
    case 'r+': return { readable: true, writable: true, create: false, truncate: false, append: false, exclusive: false };
    case 'w': return { readable: false, writable: true, create: true, truncate: true, append: false, exclusive: false };
    case 'wx': return { readable: false, writable: true, create: true, truncate: true, append: false, exclusive: true };
    case 'w+': return { readable: true, writable: true, create: true, truncate: true, append: false, exclusive: false };
    case 'a': return { readable: false, writable: true, create: true, truncate: false, append: true, exclusive: false };
    case 'ax': return { readable: false, writable: true, create: true, truncate: false, append: true, exclusive: true };
    case 'a+': return { readable: true, writable: true, create: true, truncate: false, append: true, exclusive: false };
    default: throw new ERR_INVALID_ARG_VALUE('flags', flags);
  }
}

class VirtualFileSystem {
  #provider;
  #watchers = new SafeSet();
  #mountPoint = undefined;

  /** @param {VirtualProvider} [provider] where the files live; memory by default */
  constructor(provider = new MemoryProvider()) {
    if (!(provider instanceof VirtualProvider)) {
      throw new ERR_INVALID_ARG_TYPE('provider', 'VirtualProvider', provider);
    }
    this.#provider = provider;
    this.promises = ObjectFreeze(this.#makePromises());
  }

  get provider() { return this.#provider; }

  // Tells watchers of `path` (or of a directory above it) that it changed.
  #notify(eventType, path) {
    for (const watcher of this.#watchers) watcher._notify(eventType, path);
  }

  #checkWritable(syscall, path) {
    if (this.#provider.readonly) throw vfsErrors.accessDenied(syscall, path);
  }

  existsSync(path) {
    try {
      this.#provider.stat(toPath(path));
      return true;
    } catch {
      return false;
    }
  }

  statSync(path, options = undefined) {
    try {
      return new VirtualStats(this.#provider.stat(toPath(path)));
    } catch (err) {
      if (options?.throwIfNoEntry === false && err.code === 'ENOENT') return undefined;
      throw err;
    }
  }

  lstatSync(path, options) {
    return this.statSync(path, options);
  }

  readdirSync(path, options = undefined) {
    const dir = toPath(path);
    const names = this.#provider.readdir(dir);
    if (!options?.withFileTypes) return names;
    return ArrayPrototypeMap(names, (name) => {
      const stats = this.statSync(pathModule.posix.join(dir, name));
      return { name, parentPath: dir, isFile: () => stats.isFile(), isDirectory: () => stats.isDirectory(),
               isSymbolicLink: () => false };
    });
  }

  mkdirSync(path, options = undefined) {
    const dir = toPath(path);
    this.#checkWritable('mkdir', dir);
    const recursive = typeof options === 'object' && options !== null && options.recursive === true;
    this.#provider.mkdir(dir, recursive);
    this.#notify('rename', dir);
  }

  readFileSync(path, options = undefined) {
    let content;
    if (typeof path === 'number') {
      const entry = descriptors.lookup(path, 'read');
      content = this.#provider.readFile(entry.path);
    } else {
      content = this.#provider.readFile(toPath(path));
    }
    const encoding = encodingOf(options);
    // A copy, so the caller cannot change the stored file through it.
    return encoding ? content.toString(encoding) : Buffer.from(content);
  }

  writeFileSync(path, data, options = undefined) {
    const file = toPath(path);
    this.#checkWritable('open', file);
    const flag = typeof options === 'object' && options?.flag ? options.flag : 'w';
    const { append, exclusive } = parseFlags(flag);
    this.#provider.writeFile(file, toBuffer(data, encodingOf(options)), { append, exclusive });
    this.#notify('change', file);
  }

  appendFileSync(path, data, options = undefined) {
    const flag = typeof options === 'object' && options?.flag ? options.flag : 'a';
    this.writeFileSync(path, data, { encoding: encodingOf(options), flag });
  }

  unlinkSync(path) {
    const file = toPath(path);
    this.#checkWritable('unlink', file);
    this.#provider.unlink(file);
    this.#notify('rename', file);
  }

  rmdirSync(path) {
    const dir = toPath(path);
    this.#checkWritable('rmdir', dir);
    this.#provider.rmdir(dir);
    this.#notify('rename', dir);
  }

  rmSync(path, options = undefined) {
    const target = toPath(path);
    let stats;
    try {
      stats = this.#provider.stat(target);
    } catch (err) {
      if (options?.force && err.code === 'ENOENT') return;
      throw err;
    }
    if (!stats.isDirectory) return this.unlinkSync(target);
    if (!options?.recursive) throw vfsErrors.isDirectory('rm', target);
    const names = this.#provider.readdir(target);
    for (let i = 0; i < names.length; i++) {
      this.rmSync(pathModule.posix.join(target, names[i]), options);
    }
    this.rmdirSync(target);
  }

  renameSync(from, to) {
    const source = toPath(from, 'oldPath');
    const target = toPath(to, 'newPath');
    this.#checkWritable('rename', source);
    this.#provider.rename(source, target);
    this.#notify('rename', source);
    this.#notify('rename', target);
  }

  copyFileSync(from, to) {
    this.writeFileSync(to, this.readFileSync(from));
  }

  openSync(path, flags = 'r') {
    const file = toPath(path);
    const mode = parseFlags(flags);
    let exists = true;
    try {
      if (this.#provider.stat(file).isDirectory && mode.writable) throw vfsErrors.isDirectory('open', file);
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
      exists = false;
    }
    if (!exists && !mode.create) throw vfsErrors.notFound('open', file);
    if (exists && mode.exclusive) throw vfsErrors.alreadyExists('open', file);
    if (mode.writable) this.#checkWritable('open', file);
    if (!exists || mode.truncate) this.#provider.writeFile(file, Buffer.alloc(0), {});
    return descriptors.allocate({ path: file, ...mode, position: 0 });
  }

  readSync(fd, buffer, offset = 0, length = buffer.byteLength - offset, position = null) {
    const entry = descriptors.lookup(fd, 'read');
    if (!entry.readable) throw vfsErrors.badDescriptor('read');
    if (typeof offset === 'object' && offset !== null) {
      ({ offset = 0, length = buffer.byteLength - offset, position = null } = offset);
    }
    const content = this.#provider.readFile(entry.path);
    const from = typeof position === 'number' && position >= 0 ? position : entry.position;
    const count = MathMax(0, MathMin(length, content.length - from));
    content.copy(buffer, offset, from, from + count);
    if (!(typeof position === 'number' && position >= 0)) entry.position += count;
    return count;
  }

  writeSync(fd, data, offsetOrPosition = undefined, length = undefined, position = undefined) {
    const entry = descriptors.lookup(fd, 'write');
    if (!entry.writable) throw vfsErrors.badDescriptor('write');
    let chunk;
    if (typeof data === 'string') {
      chunk = Buffer.from(data, typeof length === 'string' ? length : 'utf8');
      position = offsetOrPosition;
    } else {
      const offset = offsetOrPosition ?? 0;
      chunk = toBuffer(data).subarray(offset, length === undefined ? undefined : offset + length);
    }
    const content = this.#provider.readFile(entry.path);
    const at = entry.append ? content.length :
      (typeof position === 'number' && position >= 0 ? position : entry.position);
    const size = MathMax(content.length, at + chunk.length);
    const next = Buffer.alloc(size);
    content.copy(next, 0);
    chunk.copy(next, at);
    this.#provider.writeFile(entry.path, next, {});
    if (!(typeof position === 'number' && position >= 0)) entry.position = at + chunk.length;
    this.#notify('change', entry.path);
    return chunk.length;
  }

  fstatSync(fd) {
    return this.statSync(descriptors.lookup(fd, 'fstat').path);
  }

  closeSync(fd) {
    descriptors.release(fd);
  }

  opendirSync(path) {
    const { VirtualDir } = require('internal/vfs/dir');
    const dir = toPath(path);
    return new VirtualDir(dir, this.readdirSync(dir, { withFileTypes: true }));
  }

  createReadStream(path, options = undefined) {
    return require('internal/vfs/streams').createReadStream(this, toPath(path), options);
  }

  createWriteStream(path, options = undefined) {
    return require('internal/vfs/streams').createWriteStream(this, toPath(path), options);
  }

  /** Watches a file or directory: 'change' events with (eventType, filename). */
  watch(path, options = undefined, listener = undefined) {
    if (typeof options === 'function') {
      listener = options;
      options = undefined;
    }
    const { VirtualWatcher } = require('internal/vfs/watcher');
    const watcher = new VirtualWatcher(toPath(path), options, () => this.#watchers.delete(watcher));
    if (listener !== undefined) watcher.on('change', listener);
    this.#watchers.add(watcher);
    return watcher;
  }

  /** Answers for paths under `prefix` in the mount table. */
  mount(prefix) {
    this.#mountPoint = router.mount(prefix, this);
    return this;
  }

  unmount() {
    if (this.#mountPoint !== undefined) router.unmount(this.#mountPoint);
    this.#mountPoint = undefined;
  }

  get mountPoint() { return this.#mountPoint; }

  #makePromises() {
    const vfs = this;
    const wrap = (name) => async (...args) => vfs[name](...args);
    return {
      access: async (path) => { vfs.statSync(path); },
      appendFile: wrap('appendFileSync'),
      copyFile: wrap('copyFileSync'),
      mkdir: wrap('mkdirSync'),
      readFile: wrap('readFileSync'),
      readdir: wrap('readdirSync'),
      rename: wrap('renameSync'),
      rm: wrap('rmSync'),
      rmdir: wrap('rmdirSync'),
      stat: wrap('statSync'),
      lstat: wrap('lstatSync'),
      unlink: wrap('unlinkSync'),
      writeFile: wrap('writeFileSync'),
      open: async (path, flags) => {
        const { VirtualFileHandle } = require('internal/vfs/file_handle');
        return new VirtualFileHandle(vfs, vfs.openSync(path, flags));
      },
    };
  }
}

module.exports = { VirtualFileSystem, toPath };

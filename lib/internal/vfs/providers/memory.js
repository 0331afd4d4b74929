'use strict';

// A provider that keeps its files in memory: a tree of directories and
// files, each file's content one Buffer.

const {
  ArrayFrom,
  DateNow,
  SafeMap,
  StringPrototypeSlice,
  StringPrototypeSplit,
} = primordials;

const { Buffer } = require('buffer');
const { VirtualProvider } = require('internal/vfs/provider');
const vfsErrors = require('internal/vfs/errors');

let nextInode = 1;

function makeNode(isDirectory, mode) {
  const now = DateNow();
  return {
    isDirectory,
    mode,
    ino: nextInode++,
    children: isDirectory ? new SafeMap() : undefined,
    content: isDirectory ? undefined : Buffer.alloc(0),
    mtimeMs: now,
    ctimeMs: now,
    birthtimeMs: now,
  };
}

function parts(path) {
  return path === '/' ? [] : StringPrototypeSplit(StringPrototypeSlice(path, 1), '/');
}

class MemoryProvider extends VirtualProvider {
  #root = makeNode(true, 0o755);

  // The node at `path`, or an ENOENT/ENOTDIR error for `syscall`.
  #lookup(path, syscall) {
    let node = this.#root;
    const names = parts(path);
    for (let i = 0; i < names.length; i++) {
      if (!node.isDirectory) throw vfsErrors.notDirectory(syscall, path);
      node = node.children.get(names[i]);
      if (node === undefined) throw vfsErrors.notFound(syscall, path);
    }
    return node;
  }

  // The directory holding `path` and the last name in it.
  #parent(path, syscall) {
    const names = parts(path);
    if (names.length === 0) throw vfsErrors.invalidArgument(syscall, path);
    const name = names[names.length - 1];
    const parentPath = names.length === 1 ? '/' : `/${names.slice(0, -1).join('/')}`;
    const parent = this.#lookup(parentPath, syscall);
    if (!parent.isDirectory) throw vfsErrors.notDirectory(syscall, path);
    return { parent, name };
  }

  stat(path) {
    const node = this.#lookup(path, 'stat');
    return {
      isDirectory: node.isDirectory,
      size: node.isDirectory ? 0 : node.content.length,
      mode: node.mode,
      ino: node.ino,
      mtimeMs: node.mtimeMs,
      ctimeMs: node.ctimeMs,
      birthtimeMs: node.birthtimeMs,
    };
  }

  readdir(path) {
    const node = this.#lookup(path, 'scandir');
    if (!node.isDirectory) throw vfsErrors.notDirectory('scandir', path);
    return ArrayFrom(node.children.keys()).sort();
  }

  mkdir(path, recursive) {
    if (recursive) {
      let node = this.#root;
      const names = parts(path);
      for (let i = 0; i < names.length; i++) {
        let child = node.children.get(names[i]);
        if (child === undefined) {
          child = makeNode(true, 0o755);
          node.children.set(names[i], child);
        } else if (!child.isDirectory) {
          throw vfsErrors.notDirectory('mkdir', path);
        }
        node = child;
      }
      return;
    }
    const { parent, name } = this.#parent(path, 'mkdir');
    if (parent.children.has(name)) throw vfsErrors.alreadyExists('mkdir', path);
    parent.children.set(name, makeNode(true, 0o755));
  }

  readFile(path) {
    const node = this.#lookup(path, 'open');
    if (node.isDirectory) throw vfsErrors.isDirectory('read', path);
    return node.content;
  }

  writeFile(path, data, { append = false, exclusive = false } = {}) {
    const { parent, name } = this.#parent(path, 'open');
    let node = parent.children.get(name);
    if (node !== undefined && exclusive) throw vfsErrors.alreadyExists('open', path);
    if (node === undefined) {
      node = makeNode(false, 0o644);
      parent.children.set(name, node);
    } else if (node.isDirectory) {
      throw vfsErrors.isDirectory('open', path);
    }
    // Content is copied in, so later changes to the caller's buffer do not
    // reach the file.
    node.content = append ? Buffer.concat([node.content, data]) : Buffer.from(data);
    node.mtimeMs = node.ctimeMs = DateNow();
  }

  unlink(path) {
    const { parent, name } = this.#parent(path, 'unlink');
    const node = parent.children.get(name);
    if (node === undefined) throw vfsErrors.notFound('unlink', path);
    if (node.isDirectory) throw vfsErrors.isDirectory('unlink', path);
    parent.children.delete(name);
  }

  rmdir(path) {
    const { parent, name } = this.#parent(path, 'rmdir');
    const node = parent.children.get(name);
    if (node === undefined) throw vfsErrors.notFound('rmdir', path);
    if (!node.isDirectory) throw vfsErrors.notDirectory('rmdir', path);
    if (node.children.size > 0) throw vfsErrors.notEmpty('rmdir', path);
    parent.children.delete(name);
  }

  rename(from, to) {
    const source = this.#parent(from, 'rename');
    const node = source.parent.children.get(source.name);
    if (node === undefined) throw vfsErrors.notFound('rename', from);
    // A directory cannot move inside itself.
    if (node.isDirectory && (to === from || to.startsWith(`${from}/`))) {
      throw vfsErrors.invalidArgument('rename', from);
    }
    const target = this.#parent(to, 'rename');
    const existing = target.parent.children.get(target.name);
    if (existing !== undefined) {
      if (existing.isDirectory && !node.isDirectory) throw vfsErrors.isDirectory('rename', to);
      if (existing.isDirectory && existing.children.size > 0) throw vfsErrors.notEmpty('rename', to);
    }
    source.parent.children.delete(source.name);
    target.parent.children.set(target.name, node);
  }
}

module.exports = { MemoryProvider };

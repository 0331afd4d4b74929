'use strict';

// A provider over a directory of the real file system. Every path stays
// inside that directory: ".." cannot climb out of it, and a symbolic link
// that leads outside is refused.

const {
  StringPrototypeStartsWith,
} = primordials;

const fs = require('fs');
const path = require('path');
const { VirtualProvider } = require('internal/vfs/provider');
const vfsErrors = require('internal/vfs/errors');
const { validateString } = require('internal/validators');

class RealFSProvider extends VirtualProvider {
  #root;

  /** @param {string} root an existing directory */
  constructor(root) {
    super();
    validateString(root, 'root');
    this.#root = fs.realpathSync(path.resolve(root));
  }

  get root() { return this.#root; }

  // The real path for virtual `virtualPath`, checked to be inside the root
  // once symbolic links are followed as far as the path exists.
  #resolve(virtualPath, syscall) {
    const real = path.join(this.#root, virtualPath);
    let existing = real;
    let suffix = '';
    for (;;) {
      try {
        existing = fs.realpathSync(existing);
        break;
      } catch {
        const parent = path.dirname(existing);
        if (parent === existing) break;
        suffix = path.join(path.basename(existing), suffix);
        existing = parent;
      }
    }
    const resolved = suffix === '' ? existing : path.join(existing, suffix);
    if (resolved !== this.#root && !StringPrototypeStartsWith(resolved, `${this.#root}/`)) {
      throw vfsErrors.accessDenied(syscall, virtualPath);
    }
    return resolved;
  }

  // Runs `fn` on the real path; errors name the virtual path, not the
  // real one, so the root stays private.
  #call(virtualPath, syscall, fn) {
    const real = this.#resolve(virtualPath, syscall);
    try {
      return fn(real);
    } catch (err) {
      if (typeof err?.errno === 'number' && err.errno < 0) {
        const { uvException } = require('internal/errors');
        throw uvException(err.errno, err.syscall ?? syscall, virtualPath);
      }
      throw err;
    }
  }

  stat(virtualPath) {
    return this.#call(virtualPath, 'stat', (real) => {
      const stats = fs.statSync(real);
      return {
        isDirectory: stats.isDirectory(),
        size: stats.size,
        mode: stats.mode,
        ino: stats.ino,
        mtimeMs: stats.mtimeMs,
        ctimeMs: stats.ctimeMs,
        birthtimeMs: stats.birthtimeMs,
      };
    });
  }

  readdir(virtualPath) {
    return this.#call(virtualPath, 'scandir', (real) => fs.readdirSync(real).sort());
  }

  mkdir(virtualPath, recursive) {
    this.#call(virtualPath, 'mkdir', (real) => fs.mkdirSync(real, { recursive }));
  }

  readFile(virtualPath) {
    return this.#call(virtualPath, 'open', (real) => fs.readFileSync(real));
  }

  writeFile(virtualPath, data, { append = false, exclusive = false } = {}) {
    const flag = exclusive ? (append ? 'ax' : 'wx') : (append ? 'a' : 'w');
    this.#call(virtualPath, 'open', (real) => fs.writeFileSync(real, data, { flag }));
  }

  unlink(virtualPath) {
    this.#call(virtualPath, 'unlink', (real) => fs.unlinkSync(real));
  }

  rmdir(virtualPath) {
    this.#call(virtualPath, 'rmdir', (real) => fs.rmdirSync(real));
  }

  rename(from, to) {
    const realTo = this.#resolve(to, 'rename');
    this.#call(from, 'rename', (real) => fs.renameSync(real, realTo));
  }
}

module.exports = { RealFSProvider };

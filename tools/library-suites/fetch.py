#!/usr/bin/env python3
"""Fetch the test suites of the libraries in packages.txt into a cache folder.

Usage: fetch.py CACHE [SUITE ...]

Uses Debian 12's archive through apt with lists of its own under CACHE/apt
(the machine's apt state is not touched), then lays out:

  CACHE/src/SUITE/        the unpacked source package, Debian patches applied
  CACHE/root/             every needed binary package unpacked (never installed)
  CACHE/vorn_modules      -> root/usr/share/nodejs, found by the suites' walk up
  CACHE/bin/              one shim per command of the unpacked packages
  CACHE/guard/            commands that refuse: other runtimes, package managers

Binary packages are the source's build dependencies that are libraries
(node-*, and the shared libjs-* files some of them link to) or test tools, and their own dependencies among those, found with
apt-cache. Packages already fetched are kept; run again to complete a fetch
that the archive interrupted.
"""
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = """\
deb http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm main
"""
# Binary packages that are test tools although their names lack the prefix.
TOOLS = {'mocha', 'uglifyjs', 'node-tap', 'chai', 'tape'}
# Packages that bring another runtime or native code built for one.
NEVER = re.compile(r'^(nodejs|libnode.*|node-gyp|npm)$')


def read_packages():
    """(suite, source package, extra binary packages, command) per line."""
    suites = []
    with open(os.path.join(HERE, 'packages.txt')) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            name, source, extra, command = line.split(None, 3)
            extra = [] if extra == '-' else extra.split(',')
            suites.append((name, source, extra, command))
    return suites


class Apt:
    def __init__(self, cache):
        self.dir = os.path.join(cache, 'apt')
        parts = os.path.join(self.dir, 'sources.list.d')
        os.makedirs(parts, exist_ok=True)
        os.makedirs(os.path.join(self.dir, 'lists', 'partial'), exist_ok=True)
        os.makedirs(os.path.join(self.dir, 'cache', 'archives', 'partial'),
                    exist_ok=True)
        with open(os.path.join(parts, 'suites.list'), 'w') as f:
            f.write(SOURCES)
        self.options = [
            '-o', 'Dir::Etc::SourceList=/dev/null',
            '-o', 'Dir::Etc::SourceParts=' + parts,
            '-o', 'Dir::State::Lists=' + os.path.join(self.dir, 'lists'),
            '-o', 'Dir::Cache=' + os.path.join(self.dir, 'cache'),
            '-o', 'Dir::State::status=/dev/null',
            '-o', 'APT::Sandbox::User=root',
        ]

    def run(self, tool, *args, cwd=None, tries=1):
        for attempt in range(tries):
            result = subprocess.run([tool, *self.options, *args], cwd=cwd,
                                    capture_output=True, text=True)
            if result.returncode == 0:
                return result.stdout
            if attempt + 1 < tries:
                time.sleep(20)
        raise RuntimeError(' '.join([tool, *args]) + ' failed:\n' +
                           result.stderr[-2000:])

    def update(self):
        stamp = os.path.join(self.dir, 'updated')
        if not os.path.exists(stamp):
            self.run('apt-get', 'update', tries=3)
            open(stamp, 'w').close()

    def depends(self, packages):
        """{package: first choice of each dependency}; virtual names map to
        None."""
        out = self.run('apt-cache', 'depends', '--no-recommends',
                       '--no-suggests', '--no-conflicts', '--no-breaks',
                       '--no-replaces', '--no-enhances', *packages)
        result = {}
        names = None
        virtual = False
        for line in out.splitlines():
            if not line.startswith(' '):
                header = line.strip()
                if header.startswith('<'):
                    result[header.strip('<>')] = None
                    names = None
                else:
                    names = result.setdefault(header.split(':')[0], [])
                continue
            if names is None:
                continue
            m = re.match(r'^\s*(\|?)(?:Pre)?Depends: (<)?([^\s>]+)', line)
            if m:
                alternative, is_virtual, name = m.groups()
                virtual = bool(is_virtual)
                if not virtual and (alternative == '' or not names):
                    names.append(name.split(':')[0])
            elif virtual and line.startswith('    '):
                names.append(line.strip().split(':')[0])
                virtual = False
        return result

    def providers(self, names):
        """The first package that provides each virtual name."""
        out = self.run('apt-cache', 'showpkg', *names)
        found = {}
        for block in out.split('Package: ')[1:]:
            name = block.split()[0]
            provides = block.split('Reverse Provides:', 1)
            if len(provides) == 2 and provides[1].strip():
                found[name] = provides[1].split()[0]
        return found


def build_depends(source_dir):
    """Library and tool names from a source package's build dependencies."""
    control = os.path.join(source_dir, 'debian', 'control')
    if not os.path.exists(control):
        return []
    with open(control) as f:
        text = f.read().split('\n\n')[0]
    fields = re.findall(r'^Build-Depends(?:-Indep|-Arch)?:(.*(?:\n[ \t].*)*)',
                        text, re.M)
    names = []
    for field in fields:
        for entry in field.split(','):
            first = entry.split('|')[0].strip()
            name = re.split(r'[\s(<\[]', first)[0]
            if name:
                names.append(name)
    return names


def wanted(name):
    return ((name.startswith('node-') or name.startswith('libjs-') or
             name in TOOLS) and not NEVER.match(name))


def fetch_source(apt, cache, name, source):
    target = os.path.join(cache, 'src', name)
    if os.path.isdir(target):
        return target
    download = os.path.join(cache, 'download', source)
    os.makedirs(download, exist_ok=True)
    try:
        apt.run('apt-get', 'source', '--download-only', source, cwd=download,
                tries=3)
        complete = True
    except RuntimeError as error:
        complete = False
        refusal = error
    files = os.listdir(download)
    dsc = [f for f in files if f.endswith('.dsc')]
    tree = os.path.join(download, 'tree')
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if complete:
        # dpkg-source copies the tarballs beside the target: unpack in the
        # download folder and move the tree.
        subprocess.run(['dpkg-source', '-x', dsc[0], 'tree'], cwd=download,
                       check=True, capture_output=True)
    else:
        # When the archive serves only the upstream tarball, its tests run
        # without Debian's patches and packaging.
        orig = [f for f in files if re.search(r'\.orig\.tar\.\w+$', f)]
        if not orig:
            raise refusal
        os.makedirs(tree)
        subprocess.run(['tar', 'xf', orig[0], '-C', tree,
                        '--strip-components=1'], cwd=download, check=True)
        with open(os.path.join(tree, '.upstream-only'), 'w') as f:
            f.write('Debian packaging not served: %s\n' % refusal)
    os.rename(tree, target)
    return target


def closure(apt, roots):
    seen = set()
    todo = {r for r in roots if wanted(r)}
    while todo:
        deps = apt.depends(sorted(todo))
        virtual = [name for name, value in deps.items() if value is None]
        real = apt.providers(virtual) if virtual else {}
        seen.update(name for name, value in deps.items() if value is not None)
        todo = set()
        for name, value in deps.items():
            for dep in value if value is not None else [real.get(name)]:
                if dep and wanted(dep) and dep not in seen:
                    todo.add(dep)
    return sorted(seen)


def unpack_binaries(apt, cache, packages):
    debs = os.path.join(cache, 'debs')
    root = os.path.join(cache, 'root')
    os.makedirs(debs, exist_ok=True)
    have = {f.split('_')[0] for f in os.listdir(debs) if f.endswith('.deb')}
    missing = [p for p in packages if p not in have]
    # A few at a time, so that one refused file does not stop the rest.
    for i in range(0, len(missing), 20):
        apt.run('apt-get', 'download', *missing[i:i + 20], cwd=debs, tries=3)
    for deb in sorted(os.listdir(debs)):
        stamp = os.path.join(debs, deb + '.unpacked')
        if deb.endswith('.deb') and not os.path.exists(stamp):
            subprocess.run(['dpkg-deb', '-x', os.path.join(debs, deb), root],
                           check=True)
            open(stamp, 'w').close()
    return root


def settle_root(cache, root):
    """Make the unpacked tree usable where it lies."""
    share = os.path.join(root, 'usr', 'share', 'nodejs')
    os.makedirs(share, exist_ok=True)
    # Links that point at /usr/... are made to point inside the cache.
    for dirpath, dirnames, filenames in os.walk(root):
        for entry in dirnames + filenames:
            path = os.path.join(dirpath, entry)
            if os.path.islink(path):
                target = os.readlink(path)
                if target.startswith('/'):
                    inside = os.path.join(root, target.lstrip('/'))
                    os.unlink(path)
                    os.symlink(os.path.relpath(inside, dirpath), path)
    # Packages kept under /usr/lib/nodejs join the others, so that one
    # module folder holds every package.
    lib = os.path.join(root, 'usr', 'lib', 'nodejs')
    if os.path.isdir(lib):
        for entry in os.listdir(lib):
            source = os.path.join(lib, entry)
            dest = os.path.join(share, entry)
            if not os.path.lexists(dest):
                shutil.move(source, dest)
    # Packages that bundle their own copies of dependencies keep them in a
    # folder of the other layout's name: give each one ours beside it.
    for dirpath, dirnames, _ in os.walk(root):
        if 'node_modules' in dirnames:
            link = os.path.join(dirpath, 'vorn_modules')
            if not os.path.lexists(link):
                os.symlink('node_modules', link)
    # Walking up from a package's real path reaches usr/share/vorn_modules.
    link = os.path.join(root, 'usr', 'share', 'vorn_modules')
    if not os.path.lexists(link):
        os.symlink('nodejs', link)
    link = os.path.join(cache, 'vorn_modules')
    if not os.path.lexists(link):
        os.symlink(os.path.join('root', 'usr', 'share', 'nodejs'), link)
    # One shim per command whose script is in the module folder.
    shims = os.path.join(cache, 'bin')
    os.makedirs(shims, exist_ok=True)
    bindir = os.path.join(root, 'usr', 'bin')
    interpreters = set()
    for entry in sorted(os.listdir(bindir)) if os.path.isdir(bindir) else []:
        script = os.path.realpath(os.path.join(bindir, entry))
        if not os.path.isfile(script):
            continue
        with open(script, 'rb') as f:
            first = f.readline().decode('utf-8', 'replace')
        words = first[2:].split() if first.startswith('#!') else []
        if words and os.path.basename(words[0]) == 'env' and len(words) > 1:
            words = words[1:]
        interpreter = os.path.basename(words[0]) if words else ''
        if not interpreter.startswith('node'):
            continue
        interpreters.add(interpreter)
        shim = os.path.join(shims, entry)
        with open(shim, 'w') as f:
            f.write('#!/bin/sh\nexec "${VORN:?set VORN}" "%s" "$@"\n' % script)
        os.chmod(shim, 0o755)
    # Suites start their runtime by name now and then (a spawn by command
    # name, a script's interpreter line) and call package managers: each of
    # those names finds a command here first that refuses, so nothing but
    # vorn runs and nothing is installed.
    guard = os.path.join(cache, 'guard')
    os.makedirs(guard, exist_ok=True)
    for name in sorted(interpreters | {'nodejs', 'npm', 'npx'}):
        path = os.path.join(guard, name)
        with open(path, 'w') as f:
            f.write('#!/bin/sh\necho "%s: not run by the library suites" >&2\n'
                    'exit 127\n' % name)
        os.chmod(path, 0o755)


def link_test_modules(source_dir):
    """Debian's extra test modules go into the suite's own module folder."""
    extra = os.path.join(source_dir, 'debian', 'tests', 'test_modules')
    if not os.path.isdir(extra):
        return
    folder = os.path.join(source_dir, 'vorn_modules')
    os.makedirs(folder, exist_ok=True)
    for entry in os.listdir(extra):
        link = os.path.join(folder, entry)
        if not os.path.lexists(link):
            os.symlink(os.path.join('..', 'debian', 'tests', 'test_modules',
                                    entry), link)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cache = os.path.abspath(sys.argv[1])
    only = set(sys.argv[2:])
    apt = Apt(cache)
    apt.update()
    roots = set()
    failed = []
    for name, source, extra, _ in read_packages():
        if only and name not in only:
            continue
        try:
            source_dir = fetch_source(apt, cache, name, source)
        except RuntimeError as error:
            failed.append(name)
            print('%s: source not fetched: %s' % (name, error), file=sys.stderr)
            continue
        link_test_modules(source_dir)
        roots.update(build_depends(source_dir))
        roots.update(extra)
        upstream = os.path.exists(os.path.join(source_dir, '.upstream-only'))
        print('%s: source in %s%s' % (name, source_dir,
                                      ' (upstream tarball only)'
                                      if upstream else ''))
    packages = closure(apt, roots)
    print('%d binary packages' % len(packages))
    root = unpack_binaries(apt, cache, packages)
    settle_root(cache, root)
    if failed:
        sys.exit('not fetched: ' + ' '.join(failed))


if __name__ == '__main__':
    main()

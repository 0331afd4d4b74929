#!/usr/bin/env python3
"""Generates the built-in source table unit (vorn_javascript.cc).

Input: the script tree lib/ (ids are paths below lib/ without ".js" or
".mjs"), packages bundled from the system's installed script packages, and
the facts of this build for the configuration text. Output: one C++ unit that
holds every text in read-only data, one resource per text and the entries of
the source table.

Texts are stored as UTF-8: the engine compiles UTF-8 directly and has no
one-byte external strings, so Latin-1 storage would only force a conversion
at run time. The width a text would have as an engine string (one byte per
character when every character is at most U+00FF, else two) is kept beside it.
"""

import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import build_config  # noqa: E402
import bundle_package  # noqa: E402
import js_syntax  # noqa: E402

# Kinds, by their stored value.
K_BOOTSTRAP_REALM = 0
K_BOOTSTRAP_SCRIPT = 1
K_PER_CONTEXT_SCRIPT = 2
K_MAIN_SCRIPT = 3
K_FUNCTION = 4
K_SOURCE_TEXT_MODULE = 5

KIND_NAMES = ['kBootstrapRealm', 'kBootstrapScript', 'kPerContextScript',
              'kMainScript', 'kFunction', 'kSourceTextModule']

DEPS_PREFIX = 'internal/deps/'
TOOLS_PREFIX = 'internal/deps/v8/tools/'

# The dependency packages come first, in this order.
DEPENDENCY_ORDER = [
    'internal/deps/acorn/acorn-walk/dist/walk',
    'internal/deps/acorn/acorn/dist/acorn',
    'internal/deps/sabrel/dist/index',
    'internal/deps/minimatch/index',
    'internal/deps/fennick/fennick',
]

_ID_CHARACTERS = re.compile(r'[A-Za-z0-9_/-]+')


class GeneratorError(Exception):
    pass


def source_type(id_, filename):
    """The kind of a built-in, from its id and the name of its file."""
    if len(filename) >= 4 and filename.endswith('.mjs'):
        return K_SOURCE_TEXT_MODULE
    if id_.startswith('internal/bootstrap/realm'):
        return K_BOOTSTRAP_REALM
    if id_.startswith('internal/bootstrap/'):
        return K_BOOTSTRAP_SCRIPT
    if id_.startswith('internal/per_context/'):
        return K_PER_CONTEXT_SCRIPT
    if id_.startswith('internal/main/'):
        return K_MAIN_SCRIPT
    if id_.startswith(TOOLS_PREFIX):
        return K_SOURCE_TEXT_MODULE
    return K_FUNCTION


# A module not written yet says so in its first comment, within the first
# 512 bytes (src/builtin_source_table.h, TextIsPlaceholder, reads texts the
# same way); the table carries the answer so that asking reads no text.
PLACEHOLDER_MARKER = b'Placeholder until this module is written'
PLACEHOLDER_HEAD = 512


def resource_name(id_):
    return id_.replace('/', '_').replace('-', '_') + '_resource'


class Builtin:
    def __init__(self, id_, filename, text, origin):
        self.id = id_
        self.filename = filename      # as classified: "<id>.js" or "<id>.mjs"
        self.text = text
        self.origin = origin          # the file it came from, for messages
        self.kind = source_type(id_, filename)
        self.one_byte = all(ord(ch) <= 0xFF for ch in text)
        # Length as an engine string: UTF-16 code units.
        self.code_units = sum(2 if ord(ch) > 0xFFFF else 1 for ch in text)
        self.data = text.encode('utf-8')
        self.placeholder = PLACEHOLDER_MARKER in self.data[:PLACEHOLDER_HEAD]
        self.inputs = [origin]


def decode_text(raw, origin):
    """The text of a built-in file, or an error naming the file."""
    try:
        text = raw.decode('utf-8')
    except UnicodeDecodeError as e:
        raise GeneratorError(f'{origin}: not valid UTF-8 (byte {e.start}: '
                             f'{raw[e.start:e.start + 1].hex()})') from None
    if text.startswith('\ufeff'):
        raise GeneratorError(f'{origin}: begins with a byte-order mark')
    if '\r' in text:
        line = text[:text.index('\r')].count('\n') + 1
        raise GeneratorError(f'{origin}:{line}: carriage return (use line feeds only)')
    if not text.endswith('\n'):
        raise GeneratorError(f'{origin}: does not end with a line feed')
    if '\0' in text:
        raise GeneratorError(f'{origin}: contains a NUL character')
    return text


def check_syntax(builtin):
    problems = js_syntax.find_unsupported_syntax(builtin.text)
    if problems:
        lines = '\n'.join(f'{builtin.origin}:{line}: {what} is not supported by the engine'
                          for line, what in problems)
        raise GeneratorError(lines)


def collect_lib(lib_dir):
    """Every .js and .mjs file below lib_dir, as Builtin objects."""
    found = []
    for dirpath, dirnames, filenames in os.walk(lib_dir):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith('.js'):
                stem = name[:-3]
            elif name.endswith('.mjs'):
                stem = name[:-4]
            else:
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, lib_dir).replace(os.sep, '/')
            id_ = rel[:rel.rindex('.')]
            if not _ID_CHARACTERS.fullmatch(id_):
                raise GeneratorError(f'{path}: "{id_}" is not a usable module id '
                                     '(letters, digits, "/", "-" and "_" only)')
            with open(path, 'rb') as f:
                text = decode_text(f.read(), path)
            found.append(Builtin(id_, rel, text, path))
    return found


def order_builtins(builtins):
    """Dependency packages first, then the library scripts, then the ES modules."""
    by_id = {}
    for b in builtins:
        if b.id in by_id:
            raise GeneratorError(f'module id "{b.id}" comes from both '
                                 f'{by_id[b.id].origin} and {b.origin}')
        by_id[b.id] = b
    names = {}
    for b in builtins:
        name = resource_name(b.id)
        if name in names:
            raise GeneratorError(f'"{names[name]}" and "{b.id}" would share the '
                                 f'resource name {name}')
        names[name] = b.id

    modules = sorted((b for b in builtins if b.kind == K_SOURCE_TEXT_MODULE),
                     key=lambda b: b.filename.encode())
    scripts = [b for b in builtins if b.kind != K_SOURCE_TEXT_MODULE]
    rank = {id_: i for i, id_ in enumerate(DEPENDENCY_ORDER)}
    dependencies = sorted((b for b in scripts if b.id.startswith(DEPS_PREFIX)),
                          key=lambda b: (rank.get(b.id, len(rank)), b.id.encode()))
    library = sorted((b for b in scripts if not b.id.startswith(DEPS_PREFIX)),
                     key=lambda b: b.filename.encode())
    return dependencies, library, modules


# Byte forms inside a C string literal: printable ASCII stands for itself,
# everything else (and '"', '?', '\\') is a three-digit octal escape, so a
# following digit can never extend an escape and no trigraph can form.
_BYTE_FORMS = [chr(b) if 32 <= b <= 126 and b not in (34, 63, 92) else '\\%03o' % b
               for b in range(256)]


def c_string_lines(data, width=96):
    """The bytes as C string-literal lines, broken after line feeds."""
    lines = []
    current = []
    length = 0
    for b in data:
        form = _BYTE_FORMS[b]
        current.append(form)
        length += len(form)
        if b == 10 or length >= width:
            lines.append('"' + ''.join(current) + '"')
            current = []
            length = 0
    if current:
        lines.append('"' + ''.join(current) + '"')
    return lines or ['""']


def render_unit(ordered, config_text):
    out = ['// Generated by tools/builtins/generate_table.py from lib/ and the build\n'
           '// configuration. Do not edit.\n\n'
           '#include "builtin_source_table.h"\n\n'
           'namespace vorn::builtins {\n'
           'namespace {\n\n']
    resources = [(b.id, resource_name(b.id), b.data, b.one_byte, b.code_units)
                 for b in ordered]
    config_data = config_text.encode('ascii')
    resources.append((None, 'config_resource', config_data, True, len(config_data)))

    for id_, name, data, _, _ in resources:
        out.append(f'// {id_ if id_ else "build configuration"}\n')
        # Apart from the small read-only data every start reads, which
        # would otherwise lie scattered between the texts.
        out.append(f'constexpr char {name[:-len("_resource")]}_text[] '
                   f'__attribute__((section("vorn_builtin_texts"))) =\n    ')
        out.append('\n    '.join(c_string_lines(data)))
        out.append(';\n\n')
    out.append('}  // namespace\n\n')

    for id_, name, data, one_byte, units in resources:
        width = 'Width::kOneByte' if one_byte else 'Width::kTwoByte'
        out.append(f'constinit static StaticExternalByteResource {name}(\n'
                   f'    {name[:-len("_resource")]}_text, {len(data)}, {units}, {width});\n')

    out.append('\nnamespace {\n\nconstexpr GeneratedBuiltin kGeneratedBuiltins[] = {\n')
    for b in ordered:
        out.append(f'    {{{json.dumps(b.id)}, &{resource_name(b.id)}, '
                   f'BuiltinSourceType::{KIND_NAMES[b.kind]}, '
                   f'{"true" if b.placeholder else "false"}}},\n')
    out.append('};\n\n'
               'constexpr const StaticExternalByteResource* kResourcesInOrder[] = {\n')
    for b in ordered:
        out.append(f'    &{resource_name(b.id)},\n')
    out.append('};\n\n}  // namespace\n\n'
               'std::span<const GeneratedBuiltin> GeneratedBuiltins() {\n'
               '  return kGeneratedBuiltins;\n'
               '}\n\n'
               'std::span<const StaticExternalByteResource* const> BuiltinResourcesInOrder() {\n'
               '  return kResourcesInOrder;\n'
               '}\n\n'
               'const StaticExternalByteResource& ConfigResource() {\n'
               '  return config_resource;\n'
               '}\n\n'
               '}  // namespace vorn::builtins\n')
    return ''.join(out)


def build(lib_dir, bundles, facts):
    """Returns (ordered builtins, configuration text)."""
    builtins = collect_lib(lib_dir)
    for id_, root, package in bundles:
        text, _, files = bundle_package.bundle(root, package)
        origin = os.path.join(root, package)
        builtin = Builtin(id_, id_ + '.js', decode_text(text.encode('utf-8'), origin), origin)
        builtin.inputs = files
        builtins.append(builtin)
    for b in builtins:
        check_syntax(b)
    dependencies, library, modules = order_builtins(builtins)
    library_files = ['lib/' + b.filename for b in library]
    shareable = ['lib/' + b.filename for b in dependencies
                 if b.id in ('internal/deps/fennick/fennick', 'internal/deps/sabrel/dist/index')]
    config_text = build_config.render(facts, library_files, shareable)
    return dependencies + library + modules, config_text


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def parse_bundle(value):
    # ID=ROOT:PACKAGE
    try:
        id_, rest = value.split('=', 1)
        root, package = rest.rsplit(':', 1)
    except ValueError:
        raise argparse.ArgumentTypeError(f'expected ID=ROOT:PACKAGE, got {value!r}')
    return id_, root, package


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--lib', required=True, help='the script tree (lib/)')
    parser.add_argument('--bundle', action='append', default=[], type=parse_bundle,
                        metavar='ID=ROOT:PACKAGE',
                        help='an installed package bundled into one built-in')
    parser.add_argument('--fact', action='append', default=[], metavar='KEY=VALUE',
                        help='a fact of this build for the configuration text')
    parser.add_argument('--output', required=True, help='the generated .cc file')
    parser.add_argument('--config-output', help='also write the configuration text here')
    parser.add_argument('--depfile', help='write a Makefile-style dependency file')
    args = parser.parse_args(argv)

    facts = {}
    for item in args.fact:
        key, _, value = item.partition('=')
        facts[key] = value.split(';') if key == 'native_sources' else value
    try:
        ordered, config_text = build(args.lib, args.bundle, facts)
    except (GeneratorError, bundle_package.BundleError, build_config.ConfigError) as e:
        print(f'error: {e}', file=sys.stderr)
        return 1
    write_if_changed(args.output, render_unit(ordered, config_text))
    if args.config_output:
        write_if_changed(args.config_output, config_text)
    if args.depfile:
        inputs = sorted(p for b in ordered for p in b.inputs)
        with open(args.depfile, 'w', encoding='utf-8') as f:
            f.write(args.output.replace(' ', '\\ ') + ': ' +
                    ' \\\n  '.join(p.replace(' ', '\\ ') for p in inputs) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())

"""--build-sea with Mach-O and PE executables: real linker output (clang
with ld64.lld and lld-link) gets the blob as a Mach-O section or a PE
resource and its fuse flipped; the LLVM tools read the result back, and
everything the linker wrote is still found. Damaged inputs are refused
with their message and nothing is written."""
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from vorn_e2e import clean_env, run

SENTINEL = b'VORN_SEA' + b'_FUSE_' + b'fce680ab2cc467b6e072b8b5df1996b2'

CERTIFICATE = b'\xa5\x5a\x0f\xf0' * 2

SOURCE = r"""
__attribute__((used)) const char fuse[] =
    "VORN_SEA_FUSE_fce680ab2cc467b6e072b8b5df1996b2:0";
int start(void) { return fuse[3]; }
"""


def tool(*names):
    for name in names:
        if shutil.which(name):
            return name
    raise unittest.SkipTest('none of %s is installed' % (names,))


def output(*args):
    return subprocess.run(args, capture_output=True, text=True,
                          check=True).stdout


def macho_commands(image, base=0):
    """(cmd, fields) per load command of a thin 64-bit slice; segments come
    with their sections."""
    ncmds, sizeofcmds = struct.unpack_from('<II', image, base + 16)
    at, commands = base + 32, []
    for _ in range(ncmds):
        cmd, size = struct.unpack_from('<II', image, at)
        if cmd == 0x19:
            name = image[at + 8:at + 24].rstrip(b'\0').decode()
            vmaddr, vmsize, fileoff, filesize, maxprot, initprot, nsects = \
                struct.unpack_from('<QQQQIII', image, at + 24)
            sections = []
            for i in range(nsects):
                s = at + 72 + 80 * i
                sections.append((image[s:s + 16].rstrip(b'\0').decode(),) +
                                struct.unpack_from('<QQI', image, s + 32))
            commands.append((cmd, dict(name=name, vmaddr=vmaddr,
                                       vmsize=vmsize, fileoff=fileoff,
                                       filesize=filesize, maxprot=maxprot,
                                       initprot=initprot, sections=sections)))
        else:
            commands.append((cmd, image[at:at + size]))
        at += size
    return commands


class SeaForeignFormats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixtures = tempfile.mkdtemp()
        clang = tool('clang', 'clang-14')
        ld64 = tool('ld64.lld', 'ld64.lld-14')
        lld_link = tool('lld-link', 'lld-link-14')
        rc = tool('llvm-rc', 'llvm-rc-14')
        cls.lipo = tool('llvm-lipo', 'llvm-lipo-14')
        cls.objdump = tool('llvm-objdump', 'llvm-objdump-14')
        cls.readobj = tool('llvm-readobj', 'llvm-readobj-14')
        f = lambda name: os.path.join(cls.fixtures, name)
        with open(f('fuse.c'), 'w') as out:
            out.write(SOURCE)
        for arch in ('x86_64', 'arm64'):
            subprocess.run([clang, '--target=%s-apple-macos11' % arch, '-c',
                            f('fuse.c'), '-o', f(arch + '.o')], check=True)
            # ld64.lld signs arm64 output (ad hoc), as macOS requires.
            for pad in ('0x400', '0'):
                subprocess.run([ld64, '-arch', arch, '-platform_version',
                                'macos', '11.0', '11.0', '-headerpad', pad,
                                '-e', '_start', f(arch + '.o'), '-o',
                                f('%s-%s.macho' % (arch, pad))], check=True,
                               capture_output=True)
        subprocess.run([cls.lipo, '-create', f('x86_64-0x400.macho'),
                        f('arm64-0x400.macho'), '-output', f('fat.macho')],
                       check=True)
        subprocess.run([clang, '--target=x86_64-pc-windows-msvc', '-c',
                        f('fuse.c'), '-o', f('fuse.obj')], check=True)
        resources = {'rcdata': '1 RCDATA { "hello" }\n',
                     'other': 'DATA MYTYPE { "other" }\n'}
        for name, text in resources.items():
            with open(f(name + '.rc'), 'w') as out:
                out.write(text)
            subprocess.run([rc, '-fo', f(name + '.res'), f(name + '.rc')],
                           check=True)
        for name, extra in (('rcdata', [f('rcdata.res')]),
                            ('other', [f('other.res')]), ('bare', [])):
            subprocess.run([lld_link, '/entry:start', '/subsystem:console',
                            '/nodefaultlib', f('fuse.obj'), *extra,
                            '/out:' + f(name + '.exe')], check=True,
                           capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.fixtures)

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        with open(self.path('main.js'), 'w') as f:
            f.write('console.log("from the blob")\n')

    def path(self, name):
        return os.path.join(self.tmp, name)

    def fixture(self, name):
        return os.path.join(self.fixtures, name)

    def build(self, executable):
        config = {'main': 'main.js', 'output': 'out', 'executable': executable,
                  'disableExperimentalSEAWarning': True}
        with open(self.path('sea.json'), 'w') as f:
            json.dump(config, f)
        return run('--build-sea', 'sea.json', cwd=self.tmp, env=clean_env())

    def blob(self):
        """The blob --build-sea injects: the same as the blob file."""
        with open(self.path('blob.json'), 'w') as f:
            json.dump({'main': 'main.js', 'output': 'app.blob',
                       'disableExperimentalSEAWarning': True}, f)
        proc = run('--experimental-sea-config', 'blob.json', cwd=self.tmp,
                   env=clean_env())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(self.path('app.blob'), 'rb') as f:
            return f.read()

    def built(self, executable):
        proc = self.build(executable)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b'')
        with open(self.path('out'), 'rb') as f:
            return f.read()

    def listing(self, path):
        """What the linker wrote, as the LLVM tools show it."""
        text = output(self.objdump, '--macho', '-d', '--syms',
                      '--exports-trie', '--function-starts',
                      '--data-in-code', '--rebase', '--bind', path)
        return text.replace(path, 'FILE')

    def check_slice(self, image, base, original, blob, signed):
        commands = macho_commands(image, base)
        segments = [fields for cmd, fields in commands if cmd == 0x19]
        names = [s['name'] for s in segments]
        self.assertEqual(names, ['__PAGEZERO', '__TEXT', 'VORN_SEA',
                                 '__LINKEDIT'])
        sea, linkedit = segments[2], segments[3]
        self.assertEqual((sea['maxprot'], sea['initprot']), (1, 1))
        self.assertEqual(len(sea['sections']), 1)
        name, addr, size, offset = sea['sections'][0]
        self.assertEqual(name, '__VORN_SEA_BLOB')
        self.assertEqual(addr, sea['vmaddr'])
        self.assertEqual(image[base + offset:base + offset + size], blob)
        # The blob's pages lie where __LINKEDIT was; __LINKEDIT follows,
        # still last, still congruent with its address.
        old = [f for cmd, f in macho_commands(original) if cmd == 0x19]
        self.assertEqual(sea['fileoff'], old[2]['fileoff'])
        self.assertEqual(sea['vmaddr'], old[2]['vmaddr'])
        self.assertEqual(linkedit['fileoff'], sea['fileoff'] + sea['filesize'])
        self.assertEqual(linkedit['vmaddr'], sea['vmaddr'] + sea['vmsize'])
        self.assertEqual(base + linkedit['fileoff'] + linkedit['filesize'] <=
                         len(image), True)
        old_cmds = [c for c, _ in macho_commands(original)]
        new_cmds = [c for c, _ in commands]
        self.assertEqual(0x1d in old_cmds, signed)
        self.assertNotIn(0x1d, new_cmds)
        expected = [c for c in old_cmds if c != 0x1d]
        expected.insert(old_cmds.index(0x19) + 2, 0x19)
        self.assertEqual(new_cmds, expected)
        # __LINKEDIT's bytes moved whole (less the signature at its end).
        start = old[2]['fileoff']
        self.assertEqual(
            image[base + linkedit['fileoff']:
                  base + linkedit['fileoff'] + linkedit['filesize']],
            original[start:start + linkedit['filesize']])
        self.assertEqual(image[base:base + len(original)].count(SENTINEL), 1)

    def test_macho_executables_get_a_read_only_segment(self):
        blob = self.blob()
        for arch, signed in (('x86_64', False), ('arm64', True)):
            with self.subTest(arch=arch):
                source = self.fixture('%s-0x400.macho' % arch)
                image = self.built(source)
                with open(source, 'rb') as f:
                    original = f.read()
                self.check_slice(image, 0, original, blob, signed)
                self.assertEqual(image.count(SENTINEL + b':1'), 1)
                self.assertNotIn(SENTINEL + b':0', image)
                # Code, symbols, exports, function starts: as linked.
                self.assertEqual(self.listing(self.path('out')),
                                 self.listing(source))
                headers = output(self.objdump, '--macho', '--section-headers',
                                 self.path('out'))
                self.assertRegex(headers, r'__VORN_SEA_BLOB\s+%08x' %
                                 len(blob))
                self.assertEqual(os.stat(self.path('out')).st_mode,
                                 os.stat(source).st_mode)

                # A finished executable cannot take a second blob.
                shutil.copy(self.path('out'), self.path('again'))
                os.unlink(self.path('out'))
                proc = self.build('again')
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(
                    proc.stderr.decode(),
                    'Error: Segment/section VORN_SEA/__VORN_SEA_BLOB already '
                    'exists in the Mach-O executable\n')
                self.assertFalse(os.path.exists(self.path('out')))

    def test_universal_files_get_the_blob_in_every_slice(self):
        blob = self.blob()
        image = self.built(self.fixture('fat.macho'))
        info = output(self.lipo, '-info', self.path('out'))
        self.assertIn('x86_64 arm64', info)
        magic, count = struct.unpack_from('>II', image, 0)
        self.assertEqual((magic, count), (0xcafebabe, 2))
        for i, (arch, signed) in enumerate((('x86_64', False),
                                            ('arm64', True))):
            _, _, offset, size, align = struct.unpack_from(
                '>IIIII', image, 8 + 20 * i)
            self.assertEqual(offset % (1 << align), 0)
            with open(self.fixture('%s-0x400.macho' % arch), 'rb') as f:
                original = f.read()
            self.check_slice(image, offset, original, blob, signed)
            self.assertEqual(image[offset:offset + size].count(
                SENTINEL + b':1'), 1)
        self.assertNotIn(SENTINEL + b':0', image)

    def pe_resources(self, path):
        return output(self.readobj, '--coff-resources', path)

    def test_pe_executables_get_an_rcdata_resource(self):
        blob = self.blob()
        hex_blob = blob[:16].hex().upper()
        for name, created in (('rcdata', False), ('other', True)):
            with self.subTest(fixture=name):
                source = self.fixture(name + '.exe')
                with open(source, 'rb') as f:
                    original = bytearray(f.read())
                # A checksum and a certificate table at the end, as a
                # signed release build has.
                pe = struct.unpack_from('<I', original, 0x3c)[0]
                opt = pe + 24
                struct.pack_into('<I', original, opt + 64, 1)
                cert = len(original)
                original += b'\x10\0\0\0\0\x02\x02\0' + CERTIFICATE
                struct.pack_into('<II', original, opt + 112 + 8 * 4, cert, 16)
                with open(self.path('input.exe'), 'wb') as f:
                    f.write(original)
                image = self.built('input.exe')

                resources = self.pe_resources(self.path('out'))
                self.assertIn('Name: VORN_SEA_BLOB [', resources)
                self.assertIn('Language: (ID 0) [', resources)
                self.assertIn('DataSize: %d\n' % len(blob), resources)
                self.assertIn(' '.join([hex_blob[i:i + 8]
                                        for i in range(0, 32, 8)]),
                              resources)
                # The resources the linker put there are still found.
                self.assertIn('hello' if name == 'rcdata' else 'other',
                              resources)
                self.assertEqual(resources.count('Type: RCDATA (ID 10)'), 1)
                self.assertEqual(image.count(SENTINEL + b':1'), 1)
                self.assertNotIn(SENTINEL + b':0', image)

                headers = output(self.readobj, '--file-headers', '--sections',
                                 self.path('out'))
                self.assertIn('Name: .rsrc (', headers)
                sections = struct.unpack_from('<H', image, pe + 6)[0]
                last = opt + 240 + 40 * (sections - 1)
                vsize, va, raw_size, raw = struct.unpack_from(
                    '<IIII', image, last + 8)
                self.assertEqual(raw % 512, 0)
                self.assertEqual(raw + raw_size, len(image))
                size_of_image = struct.unpack_from('<I', image, opt + 56)[0]
                self.assertEqual(size_of_image, (va + vsize + 4095) // 4096 *
                                 4096)
                self.assertEqual(struct.unpack_from('<II', image,
                                                    opt + 112 + 8 * 4),
                                 (0, 0))
                # The certificate's bytes went with it; the new section
                # takes their place.
                self.assertEqual(image.find(CERTIFICATE), -1)
                self.assertEqual(raw, cert)
                self.assertEqual(struct.unpack_from('<I', image, opt + 64)[0],
                                 pe_checksum(image, opt + 64))
                # Code and data of the other sections are untouched.
                self.assertEqual(output(self.objdump, '-d', self.path('out'))
                                 .replace(self.path('out'), 'F'),
                                 output(self.objdump, '-d', source)
                                 .replace(source, 'F'))
                os.unlink(self.path('out'))

                shutil.copy(self.path('input.exe'), self.path('again.exe'))
                with open(self.path('again.exe'), 'wb') as f:
                    f.write(image)
                proc = self.build('again.exe')
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr.decode(),
                                 'Error: Resource VORN_SEA_BLOB already '
                                 'exists in the PE executable\n')
                self.assertFalse(os.path.exists(self.path('out')))

    def test_damaged_inputs_are_refused(self):
        with open(self.fixture('x86_64-0x400.macho'), 'rb') as f:
            macho = f.read()
        with open(self.fixture('rcdata.exe'), 'rb') as f:
            pe = f.read()
        lfanew = struct.unpack_from('<I', pe, 0x3c)[0]
        opt = lfanew + 24
        rsrc_va = struct.unpack_from('<I', pe, opt + 112 + 16)[0]
        # The .rsrc section is the third; its tree begins at its raw data.
        rsrc_raw = struct.unpack_from('<I', pe, opt + 240 + 80 + 20)[0]

        def patch(data, at, fmt, *values):
            data = bytearray(data)
            struct.pack_into(fmt, data, at, *values)
            return bytes(data)

        ncmds = struct.unpack_from('<I', macho, 16)[0]
        headers_size = struct.unpack_from('<I', pe, opt + 60)[0]
        cases = [
            ('macho cut in its header', macho[:20],
             'Failed to parse Mach-O binary (truncated header)'),
            ('macho commands past the end', macho[:200],
             'Failed to parse Mach-O binary (truncated header)'),
            ('macho command size 0', patch(macho, 36, '<I', 0),
             'Failed to parse Mach-O binary (bad load command)'),
            ('macho more commands than room', patch(macho, 16, '<I',
                                                    ncmds + 1),
             'Failed to parse Mach-O binary (bad load command)'),
            ('macho segment past the end', macho[:0x1800],
             'Failed to parse Mach-O binary (bad segment command)'),
            ('32-bit macho', patch(macho, 0, '<I', 0xfeedface),
             '32-bit Mach-O executables are not supported'),
            ('64-bit universal', b'\xca\xfe\xba\xbf' + bytes(60),
             '64-bit universal Mach-O files are not supported'),
            ('universal slice past the end',
             struct.pack('>IIIIIII', 0xcafebabe, 1, 7, 3, 4096, 1 << 20, 12),
             'Failed to parse Mach-O binary (bad universal slice table)'),
            ('macho without header room',
             read(self.fixture('x86_64-0.macho')),
             'No room for a new load command in the Mach-O header'),
            ('pe header past the end', patch(pe, 0x3c, '<I', len(pe)),
             'Failed to parse PE binary (no PE header)'),
            ('pe optional header unknown', patch(pe, opt, '<H', 0x107),
             'Failed to parse PE binary (unknown optional header)'),
            ('pe without resources',
             read(self.fixture('bare.exe')),
             'PE binary has no resources, cannot inject'),
            ('pe tree that loops', patch(pe, rsrc_raw + 20, '<I',
                                         0x80000000),
             'Failed to parse PE binary (bad resource tree)'),
            ('pe tree outside the file', patch(pe, opt + 112 + 16, '<I',
                                               rsrc_va + 0x10000),
             'Failed to parse PE binary (resource tree outside the file)'),
            ('pe without header room', patch(pe, opt + 60, '<I',
                                             opt + 240 + 3 * 40),
             'No room for a new section header in the PE headers'),
            ('pe section past the end', pe[:headers_size + 0x300],
             'Failed to parse PE binary (section data past the end of the '
             'file)'),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                with open(self.path('bad'), 'wb') as f:
                    f.write(data)
                proc = self.build('bad')
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr.decode(),
                                 'Error: %s\n' % message)
                self.assertFalse(os.path.exists(self.path('out')))


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def pe_checksum(image, at):
    total = 0
    data = image + b'\0' * (len(image) % 2)
    for i in range(0, len(data), 2):
        if i in (at, at + 2):
            continue
        total += data[i] | data[i + 1] << 8
        total = (total & 0xffff) + (total >> 16)
    total = (total & 0xffff) + (total >> 16)
    return total + len(image)


if __name__ == '__main__':
    unittest.main()

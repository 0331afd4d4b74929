"""Native add-ons: loading through require and process.dlopen, and the C
interface of include/vopi.h, driven through add-ons built here with gcc."""
import ctypes
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

VORN = os.environ.get("VORN", "vorn")
HERE = os.path.dirname(os.path.abspath(__file__))
ADDONS = os.path.join(HERE, "addons")
INCLUDE = os.path.join(os.path.dirname(os.path.abspath(VORN)), "include")


def build(src, out, *defines, cxx=False):
    compiler = "g++" if cxx else "gcc"
    cmd = [compiler, "-shared", "-fPIC", "-O1", "-Wall", "-Werror",
           "-I", INCLUDE, "-o", out, os.path.join(ADDONS, src)]
    cmd += ["-D" + d for d in defines]
    subprocess.run(cmd, check=True, timeout=120)
    return out


FIXTURES = {}
TMP = None


def setUpModule():
    global TMP
    TMP = tempfile.mkdtemp(prefix="vorn-addons-")
    specs = {
        "core": ("core.c", ["VOPI_API_VERSION=10"], False),
        "v_none": ("versions.c", [], False),
        "v_10": ("versions.c", ["DECLARE=10"], False),
        "v_11": ("versions.c", ["DECLARE=11"], False),
        "v_0": ("versions.c", ["DECLARE=0"], False),
        "no_init": ("versions.c", ["NO_INIT"], False),
        "record": ("record.c", [], False),
        "counter": ("counter.cc", [], True),
        "async_addon": ("async.c", ["VOPI_API_VERSION=10"], False),
        "async8": ("async.c", [], False),
        "edges": ("edges.c", [], False),
        "plain": ("plain_record.c", [], False),
        "old": ("plain_record.c", ["OLD_VERSION=146"], False),
        "edges_exp": ("edges.c", ["VOPI_API_VERSION=2147483647"], False),
        "handles": ("handles.c", ["VOPI_API_VERSION=10"], False),
    }
    for name, (src, defines, cxx) in specs.items():
        FIXTURES[name] = build(src, os.path.join(TMP, name + ".vorn"),
                               *defines, cxx=cxx)


def tearDownModule():
    shutil.rmtree(TMP, ignore_errors=True)


class AddonCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TMP
        for name, path in FIXTURES.items():
            setattr(cls, name, path)

    def run_js(self, source, *flags, timeout=60, env=None):
        path = os.path.join(self.tmp, "main.js")
        with open(path, "w") as f:
            f.write(textwrap.dedent(source))
        return subprocess.run([VORN, *flags, path], capture_output=True,
                              text=True, timeout=timeout, cwd=self.tmp,
                              env=dict(os.environ, **(env or {})))

    def check_js(self, source, *flags, env=None):
        r = self.run_js(source, *flags, env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r.stdout


class LoadingTest(AddonCase):
    def test_header_is_installed_and_exports_are_dynamic(self):
        self.assertTrue(os.path.exists(os.path.join(INCLUDE, "vopi.h")))
        syms = subprocess.run(["nm", "-D", "--defined-only", VORN],
                              capture_output=True, text=True, check=True,
                              timeout=60).stdout
        names = {line.split()[-1] for line in syms.splitlines() if line}
        for name in ["vopi_create_function", "vopi_get_cb_info",
                     "vopi_module_register", "vopi_create_threadsafe_function",
                     "vorn_api_post_finalizer", "vorn_module_register"]:
            self.assertIn(name, names)
        # Only the interface is exported, not the runtime's own symbols.
        self.assertFalse(any(n.startswith("_ZN4vorn") for n in names))

    def test_require_and_dlopen_share_one_library(self):
        out = self.check_js(f"""
            const a = require({self.core!r});
            const m = {{ exports: {{}} }};
            process.dlopen(m, {self.core!r});
            console.log(a.sum(2, 3), m.exports.sum(0.5, 0.25), a.answer);
            console.log(Object.keys(a).includes('answer'));
        """)
        self.assertEqual(out, "5 0.75 42\ntrue\n")

    def test_declared_versions(self):
        # Undeclared and 0 run as 8, where a number cannot be referenced
        # (1); 10 can (0).
        for path, ref_status in [(self.v_none, 1), (self.v_0, 1),
                                 (self.v_10, 0)]:
            out = self.check_js(f"""
                const a = require({path!r});
                console.log(a.version(), a.refNumber());
                const m = {{ exports: {{}} }};
                process.dlopen(m, {path!r});
                console.log(m.exports.loads);
            """)
            # vopi_get_version reports what the runtime implements; a
            # second load runs the initialiser again.
            self.assertEqual(out, f"10 {ref_status}\n2\n")
        r = self.run_js(f"require({self.v_11!r})")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(" requires Vorn-API version 11, but this version of "
                      "Vorn.js only supports version 10 add-ons.", r.stderr)
        self.assertIn("file://", r.stderr)

    def test_fatal_error(self):
        r = self.run_js(f"require({self.v_none!r}).fatal()")
        self.assertNotEqual(r.returncode, 0)
        # An empty location keeps both blanks.
        self.assertIn("FATAL ERROR:  the add-on gave up\n", r.stderr)

    def test_failure_table(self):
        missing = os.path.join(self.tmp, "missing.vorn")
        fifo = os.path.join(self.tmp, "fifo.vorn")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        out = self.check_js(f"""
            function attempt(fn) {{
              try {{ fn(); return 'ok'; }}
              catch (e) {{ return [e.name, e.code, e.message].join('|'); }}
            }}
            const m = () => ({{ exports: {{}} }});
            console.log(attempt(() => process.dlopen(m())));
            console.log(attempt(() => process.dlopen(m(), {self.core!r}, 'x')));
            console.log(attempt(() => process.dlopen(m(), {self.core!r}, Symbol())));
            console.log(attempt(() => process.dlopen(m(), {missing!r})));
            console.log(attempt(() => process.dlopen(m(), {self.no_init!r})));
            console.log(attempt(() => process.dlopen(m(), {self.core!r}, 2)));
            console.log(attempt(() => process.dlopen(undefined, 'x')));
            console.log(attempt(() => process.dlopen(null, 'x')));
            console.log(attempt(() => process.dlopen(m(), 'a'.repeat(12e6))));
            console.log(attempt(() => process.dlopen(m(), {fifo!r})));
            console.log(attempt(() => process.dlopen(m(), '/dev/zero')));
        """)
        lines = out.splitlines()
        self.assertEqual(lines[0], "TypeError|ERR_MISSING_ARGS|"
                         "process.dlopen needs at least 2 arguments")
        # The C library's own text, unchanged.
        def loader_text(path, mode):
            try:
                ctypes.CDLL(path, mode=mode)
            except OSError as e:
                return str(e)
        # A mode that converts without throwing is used as it comes: "x"
        # is mode 0, which the loader itself refuses.
        self.assertEqual(lines[1], f"Error|ERR_DLOPEN_FAILED|{self.core}: "
                         "invalid mode for dlopen(): Invalid argument")
        self.assertEqual(lines[2], "TypeError|ERR_INVALID_ARG_TYPE|"
                         "flag argument must be an integer.")
        self.assertEqual(lines[3], "Error|ERR_DLOPEN_FAILED|" +
                         loader_text(missing, 1))
        self.assertEqual(lines[4], "Error|ERR_DLOPEN_FAILED|Module did not "
                         f"self-register: '{self.no_init}'.")
        self.assertEqual(lines[5], "ok")
        self.assertEqual(lines[6], "TypeError|ERR_INVALID_ARG_TYPE|"
                         'The "module" argument must be of type object.')
        self.assertEqual(lines[7], lines[6])
        # Names no file can have, FIFOs and devices never reach the loader.
        self.assertEqual(lines[8], "Error|ERR_DLOPEN_FAILED|File name too long")
        self.assertEqual(lines[9], "Error|ERR_DLOPEN_FAILED|"
                         f"{fifo}: not a regular file")
        self.assertEqual(lines[10], "Error|ERR_DLOPEN_FAILED|"
                         "/dev/zero: not a regular file")

    def test_plain_records(self):
        out = self.check_js(f"""
            function attempt(fn) {{
              try {{ fn(); return 'ok'; }}
              catch (e) {{ return [e.code, e.message].join('|'); }}
            }}
            const m = () => ({{ exports: {{}} }});
            console.log(attempt(() => process.dlopen(m(), {self.plain!r})));
            console.log(attempt(() => process.dlopen(m(), {self.plain!r})));
            console.log(attempt(() => process.dlopen(m(), {self.old!r})));
        """)
        lines = out.splitlines()
        self.assertEqual(lines[0], "ok")
        # A plain initialiser runs once per process.
        self.assertEqual(lines[1], "ERR_DLOPEN_FAILED|Module did not "
                         f"self-register: '{self.plain}'.")
        self.assertEqual("\n".join(lines[2:]), (
            f"ERR_DLOPEN_FAILED|The module '{self.old}'\n"
            "was compiled against a different Vorn.js version using\n"
            "VORN_MODULE_VERSION 146. This version of Vorn.js requires\n"
            "VORN_MODULE_VERSION 147. Please try re-compiling or "
            "re-installing\nthe module (for instance, using `zolt rebuild` "
            "or `zolt install`)."))
        out = self.check_js(f"""
            try {{ process.dlopen({{ exports: {{}} }}, {self.plain!r}); }}
            catch (e) {{ console.log(e.code, e.message); }}
        """, "--force-context-aware")
        self.assertEqual(out, "ERR_NON_CONTEXT_AWARE_DISABLED Loading non "
                         "context-aware native addons has been disabled\n")

    def test_record_registration_replaces_exports(self):
        out = self.check_js(f"""
            const hello = require({self.record!r});
            console.log(typeof hello, hello());
            // A second load finds the record saved for the library and runs
            // its initialiser again with the new module.
            const m = {{ exports: {{}} }};
            process.dlopen(m, {self.record!r});
            console.log(m.exports !== hello, m.exports());
        """)
        self.assertEqual(out, "function hello from a record\n"
                         "true hello from a record\n")

    def test_no_addons_and_permission(self):
        src = f"""
            try {{ require({self.core!r}); console.log('loaded'); }}
            catch (e) {{ console.log(e.code); }}
        """
        self.assertEqual(self.check_js(src, "--no-addons"),
                         "ERR_DLOPEN_DISABLED\n")
        # Without --allow-addons the permission model turns add-ons off.
        self.assertEqual(
            self.check_js(src, "--permission", "--allow-fs-read=*"),
            "ERR_DLOPEN_DISABLED\n")
        self.assertEqual(
            self.check_js(src, "--permission", "--allow-fs-read=*",
                          "--allow-addons"),
            "loaded\n")

    def test_import_follows_the_addon_modules_option(self):
        path = os.path.join(self.tmp, "imports.mjs")
        with open(path, "w") as f:
            f.write(textwrap.dedent(f"""
                import {{ createRequire }} from 'module';
                try {{
                  const m = await import({self.core!r});
                  console.log('imported', m.default.sum(2, 3));
                }} catch (e) {{ console.log(e.code); }}
                // require() loads add-ons whatever the option says.
                console.log('required', createRequire(import.meta.url)({self.core!r}).sum(1, 1));
            """))
        cases = [
            ([], "imported 5\nrequired 2\n"),
            (["--experimental-addon-modules"], "imported 5\nrequired 2\n"),
            (["--no-experimental-addon-modules"],
             "ERR_UNKNOWN_FILE_EXTENSION\nrequired 2\n"),
        ]
        for flags, expected in cases:
            with self.subTest(flags=flags):
                r = subprocess.run([VORN, *flags, path], capture_output=True,
                                   text=True, timeout=60, cwd=self.tmp)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected)

    def test_loads_in_a_worker(self):
        out = self.check_js(f"""
            const {{ Worker }} = require('worker_threads');
            const w = new Worker(`
              const {{ parentPort }} = require('worker_threads');
              parentPort.postMessage(require({self.core!r}).sum(20, 22));
            `, {{ eval: true }});
            w.on('message', (v) => console.log('worker', v));
            w.on('exit', () => console.log('main', require({self.core!r}).sum(1, 1)));
        """)
        self.assertEqual(out, "worker 42\nmain 2\n")


class InterfaceTest(AddonCase):
    def test_numbers(self):
        out = self.check_js(f"""
            const a = require({self.core!r});
            for (const v of [2147483648, NaN, -1, -1.9, 4294967296.7, 1e19,
                             -Infinity, -2.5, '1'])
              console.log(JSON.stringify(a.ints(v)));
        """)
        self.assertEqual(out.splitlines(), [
            '[0,-2147483648,0,2147483648,0,"2147483648"]',
            '[0,0,0,0,0,"0"]',
            '[0,-1,0,4294967295,0,"-1"]',
            '[0,-1,0,4294967295,0,"-1"]',
            '[0,0,0,0,0,"4294967296"]',
            '[0,-1981284352,0,2313682944,0,"9223372036854775807"]',
            '[0,0,0,0,0,"0"]',
            '[0,-2,0,4294967294,0,"-2"]',
            '[6,-7,6,7,6,"-7"]',
        ])

    def test_typeof(self):
        out = self.check_js(f"""
            const a = require({self.core!r});
            console.log([undefined, null, true, 1, 's', Symbol(), {{}},
                         () => 1, 1n].map(a.typeOf).join(','));
        """)
        self.assertEqual(out, "0,1,2,3,4,5,6,7,9\n")

    def test_utf8_reading(self):
        out = self.check_js(f"""
            const a = require({self.core!r});
            for (const size of [-1, 0, 6, 7])
              console.log(JSON.stringify(a.readUtf8('a\\u00e9bcd', size)));
            console.log(JSON.stringify(a.readUtf8(5, 4)));
        """)
        self.assertEqual(out.splitlines(), [
            '[0,6]', '[0,0]', '[0,5,"a\u00e9bc"]', '[0,6,"a\u00e9bcd"]',
            '[3,12345]'])

    def test_bad_input_statuses(self):
        out = self.check_js(f"""
            console.log(require({self.core!r}).badInput().join(','));
        """)
        self.assertEqual(out, "1,1,1,1,0,7,8,1,13,1,1,1,0,1\n")

    def test_exceptions_cross_the_boundary(self):
        out = self.check_js(f"""
            const a = require({self.core!r});
            try {{ a.throwThenCall(); }} catch (e) {{ console.log(e.code, e.message); }}
            const r = a.callBack((x) => {{ throw new RangeError('no ' + x); }}, 7);
            console.log(r.status, r.pendingBefore, r.caught.message);
            console.log(a.callBack((x) => x * 2, 21).result);
            console.log(a.newTarget(), new a.newTarget().constructed);
        """)
        self.assertEqual(out.splitlines(), [
            "ERR_FROM_ADDON thrown by the add-on", "10 1 no 7", "42",
            "plain 1"])

    def test_handle_scopes(self):
        out = self.check_js(f"""
            console.log(JSON.stringify(require({self.core!r}).scopes()));
        """)
        self.assertEqual(out, '["kept",12,13]\n')
        r = self.run_js(f"require({self.core!r}).leaveScopeOpen()")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("(open_handle_scopes) == (open_handle_scopes_before)",
                      r.stderr)

    def test_wraps_tags_references(self):
        out = self.check_js(f"""
            const a = require({self.core!r});
            console.log(JSON.stringify([a.wrapProbe(), a.tagProbe(), a.refProbe()]));
        """)
        self.assertEqual(out, "[[1,1,1],[1,1,0],[0,1,9,1]]\n")

    def test_finalizers_run_after_gc(self):
        out = self.check_js(f"""
            const a = require({self.core!r});
            a.makeGarbage();
            setTimeout(() => {{
              gc();
              setTimeout(() => console.log(a.finalizedCount()), 10);
            }}, 1);
        """, "--expose-gc")
        self.assertEqual(out, "10\n")

    def test_buffers_promises_scripts(self):
        out = self.check_js(f"""
            const a = require({self.core!r});
            const b = a.buffers();
            console.log(b.slice(0, 5).join(','), b[5].toString(), b[6].length);
            console.log(JSON.stringify(a.runScript('6 * 7')));
            const bad = a.runScript('throw 5');
            console.log(bad[0], bad[1]);
            console.log(a.runScript('(')[0], a.runScript('(')[1].name);
            a.makePromise(true, 'yes').then(console.log);
            a.makePromise(false, 'no').catch((e) => console.log('rejected', e));
            const v = a.version();
            console.log(v[0], v[1], v[2], v[3].startsWith('file://'));
        """)
        self.assertEqual(out.splitlines(), [
            "9,9,1,6,7 abc 3", "[0,42]", "9 5", "9 SyntaxError",
            "10 26 vorn true", "yes", "rejected no"])

    def test_cpp_class(self):
        out = self.check_js(f"""
            const {{ Counter }} = require({self.counter!r});
            const c = new Counter(1);
            c.increment();
            console.log(c.value, c.kind, c instanceof Counter, Counter.name);
            c.increment();
            try {{ c.increment(); }} catch (e) {{ console.log(e.code, e.message); }}
            try {{ Counter(); }} catch (e) {{ console.log(e.code, e.message); }}
            try {{ new Counter('x'); }} catch (e) {{ console.log(e.code, e.message); }}
            try {{ c.increment.call({{}}); }} catch (e) {{ console.log(e.name); }}
            const d = Object.getOwnPropertyDescriptor(Counter.prototype, 'kind');
            console.log(d.writable, d.enumerable, d.configurable,
                        Object.keys(Counter.prototype).join());
            console.log(typeof Counter.live, Object.keys(Counter).join());
            let made = [];
            for (let i = 0; i < 50; i++) made.push(new Counter(i));
            made = null;
            setTimeout(() => {{
              gc();
              setTimeout(() => console.log('live', Counter.live(), c.value), 10);
            }}, 1);
        """, "--expose-gc")
        self.assertEqual(out.splitlines(), [
            "2 counter true Counter",
            "ERR_NATIVE counter is full",
            "ERR_NATIVE use new Counter()",
            "ERR_NATIVE start must be a number failed",
            "TypeError",
            "false false false value",
            "function ",
            "live 1 3",
        ])


SHOW = """
const show = (x) => console.log(JSON.stringify(x, (k, v) =>
  typeof v === 'bigint' ? v + 'n' :
  typeof v === 'symbol' ? v.toString() :
  v instanceof Error ? [v.name, v.code, v.message] : v));
"""


class EdgeCaseTest(AddonCase):
    """Each probe's array against its row of the table."""

    def test_edge_tables(self):
        self.edge_tables()

    def test_edge_tables_under_adapter_stress(self):
        # Collections at every allocation: values held by the add-on must
        # follow their objects.
        self.edge_tables(env={"VORN_ADAPTER_STRESS": "1"})

    def edge_tables(self, env=None):
        out = self.check_js(SHOW + f"""
            const a = require({self.edges!r});
            show(a.strings());
            show(a.bigints(2n ** 64n + 5n));
            show(a.bigints(-1n));
            const o = {{ b: 1, [Symbol('s')]: 2, 0: 'zero' }};
            Object.defineProperty(o, 'hidden', {{ value: 1, enumerable: false }});
            show(a.props(o));
            const t = {{}};
            show(a.define(t));
            show(Object.getOwnPropertyDescriptors(t));
            show(a.errors());
            show(a.views());
            show(a.externals());
            show(a.callbacks(function () {{ return typeof this; }}));
            show(a.instanceData());
            show(a.hugeBuffers());
        """, env=env)
        rows = [
            # strings: latin1, utf16, U+0141 read as latin1, utf16 with
            # room for the terminator only (length, unit), keys identical,
            # external latin1 (status, copied, text), Symbol.for, a
            # description that is no string
            '["été","hi☺",65,0,0,1,0,1,"external",0,"Symbol(reg)",3]',
            # bigints: int64 and lossless, uint64 and lossless, words
            # needed, words reported with capacity 1, sign, the two words,
            # a count above INT_MAX, count 0
            '[5,0,5,0,2,2,0,5,0,1,0,"0n"]',
            '[-1,1,18446744073709552000,0,1,1,1,1,0,1,0,"0n"]',
            # props: scope 2, enumerable string keys with indices as
            # strings, every own key with numbers kept, has_own with a
            # number key, NULL name before/after the target conversion,
            # NULL value, delete with NULL out, array lengths 2^32+5, 2^31
            '[1,["0","b"],[0,"b","hidden","Symbol(s)"],4,1,2,1,0,5,0]',
            # define: stops at the number name; read-only data and a
            # getter; redefining a permanent property as data (1) and as a
            # method (9); object with null prototype; a number as name
            '[4,0,1,9,{"a":1},null,4]',
            '{"first":{"value":1,"writable":true,"enumerable":true,'
            '"configurable":true},"ro":{"value":1,"writable":false,'
            '"enumerable":false,"configurable":false},'
            '"acc":{"enumerable":false,"configurable":false}}',
            # errors: number message and number code give 3 and no result;
            # code set as own property; instanceof a plain object
            '[3,3,1,["TypeError","ERR_X","boom"],1,5,0,["TypeError",'
            '"ERR_VOPI_CONS_FUNCTION","Constructor must be a function"],1]',
            # views: data view out of range (10 and its error), a view's
            # length and offset, Float64Array's code, its buffer, array
            # buffer info of a typed array, detaching a shared buffer, a
            # typed array, an array buffer, detached, length 0, a Buffer
            # sharing memory, out of range: 1, unrecorded, the RangeError
            '[10,["RangeError","ERR_VOPI_INVALID_DATAVIEW_ARGS",'
            '"byte_offset + byte_length should be less than or equal to the '
            'size in bytes of the array passed in"],6,4,8,1,1,19,19,0,1,0,'
            '0,{"type":"Buffer","data":[81,0,0,0,0,0]},1,0,["RangeError",'
            '"ERR_OUT_OF_RANGE","The byte offset + length is out of range"]]',
            # externals: the add-on's pointer back, kind 8, external buffer,
            # external array buffer without out value
            '[1,8,0,{"type":"Buffer","data":[119,120,121,122]},0]',
            # make_callback without and with an async context, callback
            # scope open, close, close again (14), destroy
            '[0,"object",0,0,"object",0,0,14,0]',
            # instance data: NULL before any set, the second set wins,
            # external memory totals differ by 1024
            '[1,2,1024]',
            # Buffers of 2^53 bytes: 9 with the error pending; the external
            # one's memory was handed back before the call returned
            '[9,["Error","ERR_BUFFER_TOO_LARGE","Cannot create a Buffer '
            'larger than 0x1fffffffffffff bytes"],9,1,["Error",'
            '"ERR_BUFFER_TOO_LARGE","Cannot create a Buffer larger than '
            '0x1fffffffffffff bytes"]]',
        ]
        self.assertEqual(out.splitlines(), rows)

    def test_finalizer_calling_into_the_heap(self):
        src = f"""
            const a = require(process.argv[2]);
            a.guardInGc();
            setTimeout(() => {{ gc(); setTimeout(() => console.log('after'), 10); }}, 1);
        """
        path = os.path.join(self.tmp, "gc.js")
        with open(path, "w") as f:
            f.write(textwrap.dedent(src))
        # Version 8: finalizers run later from the loop, where it is fine.
        r = subprocess.run([VORN, "--expose-gc", path, self.edges],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual((r.returncode, r.stdout), (0, "after\n"), r.stderr)
        # Experimental version: they run inside the collection: fatal.
        r = subprocess.run([VORN, "--expose-gc", path, self.edges_exp],
                           capture_output=True, text=True, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("FATAL ERROR: Finalizer is calling a function that may "
                      "affect GC state.", r.stderr)

    def test_external_memory_is_given_back(self):
        out = self.check_js(f"""
            const a = require({self.edges!r});
            a.externals();
            setTimeout(() => {{
              gc();
              setTimeout(() => console.log(a.externalFreed()), 10);
            }}, 1);
        """, "--expose-gc")
        self.assertEqual(out, "3\n")

    def test_external_utf16_strings_use_the_text_in_place(self):
        # The finalizer must wait for the string's death: gc() while the
        # string is held leaves it alone, after the last use it runs once.
        out = self.check_js(f"""
            const a = require({self.edges!r});
            let r = a.externalUtf16();
            console.log(JSON.stringify(r));
            gc();
            setImmediate(() => {{
              console.log(a.utf16Finalized(), r[2].length, r[2]);
              r = null;
              let tries = 0;
              const wait = () => {{
                gc();
                if (a.utf16Finalized() === 1 && ++tries < 1000) setImmediate(wait);
                else setImmediate(() => console.log(a.utf16Finalized()));
              }};
              wait();
            }});
        """, "--expose-gc")
        # status, copied, text, finalized at once; the same for an empty
        # text, whose finalizer has run when the call returns
        self.assertEqual(out.splitlines(), [
            '[0,0,"ex☺t",0,0,0,"",1]', "1 4 ex☺t", "2"])
        # Held by a worker to its end: the environment (and the worker's
        # add-ons) go first, and the text is released afterwards without
        # an environment, the add-on's code still there to be called.
        r = self.run_js(f"""
            const {{ Worker }} = require('worker_threads');
            new Worker('globalThis.held = require(' +
                       JSON.stringify({self.edges!r}) +
                       ').externalUtf16()[2];', {{ eval: true }})
              .on('exit', (code) => console.log('worker', code));
        """)
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (0, "worker 0\n",
                          "utf16 text freed without an environment\n"))


class AsyncTest(AddonCase):
    def test_cancel_queued_work_on_one_thread(self):
        out = self.check_js(f"""
            const a = require({self.async_addon!r});
            const seen = [];
            const r = a.runPair((s, ran) => seen.push(['slow', s, ran]),
                                (s, ran) => seen.push(['queued', s, ran]));
            process.on('exit', () => console.log(JSON.stringify([r, seen])));
        """, env={"UV_THREADPOOL_SIZE": "1"})
        # The queued item is cancelled (its complete callback gets 11 and
        # it never ran); the running one cannot be (9, with UV_EBUSY).
        self.assertEqual(out.splitlines()[0],
                         '[[0,9,-16],[["queued",11,false],["slow",0,true]]]')

    def test_threadsafe_function_keeps_order(self):
        out = self.check_js(f"""
            const a = require({self.async_addon!r});
            const got = [];
            a.startFeed((i) => got.push(i));
            process.on('exit', () => {{
              const inOrder = got.every((v, i) => v === i);
              console.log(got.length, inOrder, a.finalized());
            }});
        """)
        self.assertEqual(out.splitlines()[0], "2500 true 1")

    def test_abort_hands_queued_items_back(self):
        out = self.check_js(f"""
            const a = require({self.async_addon!r});
            a.abortWithQueued(() => console.log('must not run'));
            setTimeout(() => console.log(JSON.stringify(a.abortCounts())), 20);
        """)
        self.assertEqual(out.splitlines()[0], "[5,0,1,true]")

    def test_blocking_call_from_loop_thread(self):
        out = self.check_js(f"""
            const a = require({self.async_addon!r});
            console.log(JSON.stringify(a.wouldDeadlock(() => {{}})));
        """)
        # After the abort the caller holds nothing more: 1, not 16.
        self.assertEqual(out.splitlines()[0], "[0,15,21,1]")

    def test_cleanup_hooks_run_newest_first(self):
        out = self.check_js(f"""
            require({self.async_addon!r});
            console.log('main done');
        """)
        # Newest first; the asynchronous hook, registered before the two
        # others, runs last (and removes itself then); the one removed
        # before the end never runs.
        self.assertEqual(out, "main done\ncleanup second\ncleanup first\n"
                         "async hook runs\n")

    def test_exceptions_left_by_loop_callbacks(self):
        throw = "() => { throw new Error('from callback'); }"
        # A thread-safe function's call: a warning for version 8, an
        # uncaught exception for version 10.
        r = self.run_js(f"""
            require({self.async8!r}).callOnce({throw});
            setTimeout(() => console.log('still running'), 20);
        """)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("still running\n"), r.stdout)
        self.assertIn("DEP0168", r.stderr)
        for addon in (self.async_addon, self.async8):
            for call in ("callOnce", "workThatThrows"):
                if addon == self.async8 and call == "callOnce":
                    continue
                r = self.run_js(f"""
                    require({addon!r}).{call}({throw});
                    setTimeout(() => console.log('still running'), 200);
                """)
                self.assertNotEqual(r.returncode, 0, (addon, call))
                self.assertIn("from callback", r.stderr)
                self.assertNotIn("still running", r.stdout)

    def test_worker_ends_with_a_live_threadsafe_function(self):
        # The function's finalizer runs while the worker's handles close;
        # the library must still be mapped then.
        out = self.check_js(f"""
            const {{ Worker }} = require('worker_threads');
            const w = new Worker(`
              require({self.async_addon!r}).startFeed(() => {{}});
              setTimeout(() => process.exit(0), 5);
            `, {{ eval: true }});
            w.on('exit', (c) => console.log('worker exit', c));
        """)
        self.assertIn("worker exit 0\n", out)

    def test_freed_handles_are_refused(self):
        # Each freeing call made twice: the second, and every use of the
        # freed handle, answers vopi_invalid_argument (1).
        out = self.check_js(f"""
            const a = require({self.handles!r});
            console.log(JSON.stringify(a.freedHandles()));
            a.makeGone();
            setTimeout(() => console.log(JSON.stringify(a.useGone())), 10);
        """)
        self.assertEqual(out.splitlines(), [
            "[0,1,1,1,1,1,1,0,1,0,1,1,0,0,1,0,0,1,1,0,1,0,1]",
            "[1,1,1,1]"])

    def test_external_memory_longer_than_the_engine_holds(self):
        out = self.check_js(f"""
            const a = require({self.handles!r});
            const [failed, pending, none, error] = a.hugeExternal();
            console.log(failed, pending, none, error.code);
            // The finalizer runs from the loop; it must run exactly once.
            const wait = () => a.externalFinalized() === 0 ?
              setImmediate(wait) :
              setTimeout(() => console.log(a.externalFinalized()), 10);
            wait();
        """)
        self.assertEqual(out, "1 1 1 ERR_BUFFER_TOO_LARGE\n1\n")

    def test_blocking_producers_on_bounded_queues(self):
        # Four producers, 2,000 blocking calls each: none may be left
        # asleep on a queue the loop has already emptied.
        for queue in (1, 4, 64):
            r = self.run_js(f"""
                const a = require({self.handles!r});
                a.startProducers({queue});
                process.on('exit', () =>
                  console.log(JSON.stringify(a.counts())));
            """, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, "[8000,0]\n", queue)

    def test_environment_from_another_thread(self):
        out = self.check_js(f"""
            console.log(require({self.async_addon!r}).wrongThread());
        """)
        self.assertEqual(out.splitlines()[0], "1")


if __name__ == "__main__":
    unittest.main()

"""Programs named on the command line that are pipes or FIFOs: the main
script, a --require, an --import and a --check input given as /dev/stdin, as
an inherited pipe (/dev/fd/N, what a shell's process substitution passes) or
as a named FIFO are read to their end, once, and run under the name as given.
Modules that resolution finds stay regular files only."""
import errno
import os
import subprocess
import threading
import time
import unittest

from vorn_e2e import VORN, ScratchDir

CJS_MAIN = (b'console.log("main", typeof require, require.main === module, '
            b'__filename)\n')
ESM_MAIN = b'import { sep } from "path"; console.log("esm", sep, import.meta.url)\n'
PRELOAD = b'globalThis.preloaded = (globalThis.preloaded ?? 0) + 1; console.log("pre")\n'


class Pipe:
    """An anonymous pipe whose read end the child inherits, written from a
    thread once the child runs: the child reads it as /dev/fd/N."""

    def __init__(self, data):
        self.read_fd, self.write_fd = os.pipe()
        self.data = data
        self.name = f'/dev/fd/{self.read_fd}'

    def start(self):
        os.close(self.read_fd)

        def feed():
            try:
                os.write(self.write_fd, self.data)
            finally:
                os.close(self.write_fd)
        thread = threading.Thread(target=feed)
        thread.start()
        return thread


class PipedPrograms(ScratchDir, unittest.TestCase):
    def vorn(self, *args, pipes=(), fifos=(), input=None):
        """Runs vorn with `pipes` inherited and each (path, data) of `fifos`
        written once vorn has opened it; gives (status, stdout, stderr)."""
        proc = subprocess.Popen(
            [VORN, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, cwd=self.tmp,
            pass_fds=[p.read_fd for p in pipes])
        threads = [p.start() for p in pipes]
        for path, data in fifos:
            threads.append(threading.Thread(target=self.feed_fifo,
                                            args=(proc, path, data)))
            threads[-1].start()
        out, err = proc.communicate(input, timeout=60)
        for thread in threads:
            thread.join()
        return proc.returncode, out, err

    def feed_fifo(self, proc, path, data):
        # Opens without blocking once a reader has it open (one waiting in
        # its open counts), so the data comes after the reader.
        while True:
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as error:
                if error.errno != errno.ENXIO:
                    raise
            if proc.poll() is not None:
                return
            time.sleep(0.005)
        os.set_blocking(fd, True)
        try:
            os.write(fd, data)
        finally:
            os.close(fd)

    def fifo(self, name):
        path = self.path(name)
        os.mkfifo(path)
        return path

    def test_main_programs(self):
        stdin_name = '/dev/stdin'
        pipe = Pipe(CJS_MAIN)
        esm_pipe = Pipe(ESM_MAIN)
        fifo = self.fifo('app.fifo')
        mjs_fifo = self.fifo('app.mjs')
        cases = [
            # (arguments, pipes, FIFOs, standard input, expected output)
            ([stdin_name], (), (), CJS_MAIN,
             b'main function true /dev/stdin\n'),
            ([pipe.name], (pipe,), (), None,
             f'main function true {pipe.name}\n'.encode()),
            (['app.fifo'], (), ((fifo, CJS_MAIN),), None,
             f'main function true {fifo}\n'.encode()),
            # An ES module by its syntax (the name has no extension) or its
            # name.
            ([stdin_name], (), (), ESM_MAIN, b'esm / file:///dev/stdin\n'),
            ([esm_pipe.name], (esm_pipe,), (), None,
             f'esm / file://{esm_pipe.name}\n'.encode()),
            (['app.mjs'], (), ((mjs_fifo, CJS_MAIN.replace(b'typeof require', b'typeof 1')
                                .replace(b'require.main === module', b'0')
                                .replace(b'__filename', b'import.meta.url')),), None,
             f'main number 0 file://{mjs_fifo}\n'.encode()),
            # --input-type is for text without a name: a named pipe's
            # format comes from its name and text.
            (['--input-type=module', stdin_name], (), (), CJS_MAIN,
             b'main function true /dev/stdin\n'),
            (['--input-type=module'], (), (), ESM_MAIN.replace(b'import.meta.url', b'typeof require'),
             b'esm / undefined\n'),
        ]
        for args, pipes, fifos, stdin, expected in cases:
            with self.subTest(args=args):
                code, out, err = self.vorn(*args, pipes=pipes, fifos=fifos, input=stdin)
                self.assertEqual((code, out), (0, expected), err)

    def test_preloads_run_once_per_thread_from_one_read(self):
        worker = ("const { Worker } = require('worker_threads');"
                  "new Worker('console.log(\"worker\", globalThis.preloaded)', { eval: true })"
                  ".on('exit', () => console.log('main', globalThis.preloaded));")
        self.write('main.js', worker)
        require_pipe = Pipe(PRELOAD)
        code, out, err = self.vorn('--require', require_pipe.name, 'main.js',
                                   pipes=(require_pipe,))
        self.assertEqual((code, out), (0, b'pre\npre\nworker 1\nmain 1\n'), err)
        fifo = self.fifo('pre.fifo')
        code, out, err = self.vorn('--require', './pre.fifo', 'main.js',
                                   fifos=((fifo, PRELOAD),))
        self.assertEqual((code, out), (0, b'pre\npre\nworker 1\nmain 1\n'), err)

    def test_import_and_require_with_piped_main(self):
        import_pipe = Pipe(b'import "path"; console.log("imported")\n')
        main_pipe = Pipe(CJS_MAIN)
        code, out, err = self.vorn('--import', import_pipe.name, main_pipe.name,
                                   pipes=(import_pipe, main_pipe))
        self.assertEqual((code, out), (0, b'imported\nmain function true '
                                          + main_pipe.name.encode() + b'\n'), err)
        require_pipe = Pipe(PRELOAD)
        code, out, err = self.vorn('--require', require_pipe.name, '/dev/stdin',
                                   pipes=(require_pipe,), input=ESM_MAIN)
        self.assertEqual((code, out), (0, b'pre\nesm / file:///dev/stdin\n'), err)

    def test_check_reads_a_pipe(self):
        code, out, err = self.vorn('--check', '/dev/stdin', input=b'let ok = 1;\n')
        self.assertEqual((code, out, err), (0, b'', b''))
        code, out, err = self.vorn('--check', '/dev/stdin', input=b'let = = 1;\n')
        self.assertEqual(code, 1)
        self.assertIn(b'SyntaxError', err)

    def test_errors_name_the_program_as_given(self):
        code, out, err = self.vorn('/dev/stdin', input=b'\nthrow new Error("piped")\n')
        self.assertEqual(code, 1)
        self.assertIn(b'/dev/stdin:2', err)
        self.assertIn(b'Error: piped', err)

    def test_modules_found_by_resolution_stay_regular_files(self):
        self.fifo('dep.js')
        self.write('cjs.js', 'require("./dep.js")')
        self.write('esm.mjs', 'import "./dep.js"')
        for main in ('cjs.js', 'esm.mjs'):
            with self.subTest(main=main):
                code, out, err = self.vorn(main)
                self.assertEqual(code, 1)
                self.assertIn(b'it is not a regular file', err)
        # Nor is a piped main's neighbour read as a pipe: its relative
        # requests resolve next to its name.
        code, out, err = self.vorn('/dev/stdin', input=b'require("./dep.js")')
        self.assertEqual(code, 1)
        self.assertIn(b"Cannot find module './dep.js'", err)

    def test_a_pipe_longer_than_the_bound_is_refused(self):
        script = ("const { readInputFileSync } = require('internal/fs/utils');"
                  "try { readInputFileSync(process.argv[1], 'utf8', 10); }"
                  "catch (e) { console.log(e.code, e.message); }")
        pipe = Pipe(b'x' * 100)
        code, out, err = self.vorn('--expose-internals', '-e', script, pipe.name,
                                   pipes=(pipe,))
        self.assertEqual((code, out), (0, b'ERR_FS_PIPE_TOO_LARGE Cannot read '
                                          + pipe.name.encode()
                                          + b': a pipe may give at most 10 bytes\n'), err)


if __name__ == '__main__':
    unittest.main()

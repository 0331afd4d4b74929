#!/usr/bin/env python3
"""TLS 1.3 over loopback: handshakes per second of a vorn client against
`openssl s_server`, next to `openssl s_time` against the same kind of
server, and bulk throughput of a vorn client next to `openssl s_client`,
both reading from one Python ssl server that sends N MiB and then a closing
alert, in turn in one run. Prints each side's rate and the median ratio
vorn/openssl.
Then the server side: `openssl s_time -new` handshaking with a vorn TLS
server and with nginx (session tickets off on both servers; s_time -new
resumes nothing); each server's handshakes per second and CPU
microseconds per handshake, and the median ratios vorn/nginx (rate) and
nginx/vorn (CPU).

Usage: tls_bench.py VORN [--seconds S] [--mib N] [--rounds R] [--key p256|rsa2048]
    [--server-only]
--key picks the certificate's key (P-256 by default); --server-only runs
the server handshakes alone.
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import start_nginx  # noqa: E402

HANDSHAKES = r"""
const tls = require('tls');
const [port, seconds] = process.argv.slice(1).map(Number);
const deadline = Date.now() + seconds * 1000;
let count = 0;
function next() {
  if (Date.now() >= deadline) {
    console.log(count);
    return;
  }
  const socket = tls.connect({ port, host: '127.0.0.1', rejectUnauthorized: false,
                               minVersion: 'TLSv1.3' }, () => {
    count++;
    socket.destroy();
    next();
  });
  socket.on('error', (e) => { console.error(e); process.exit(1); });
}
next();
"""

BULK = r"""
const tls = require('tls');
const port = Number(process.argv[1]);
let bytes = 0;
const socket = tls.connect({ port, host: '127.0.0.1', rejectUnauthorized: false,
                             minVersion: 'TLSv1.3' });
socket.on('data', (d) => { bytes += d.length; });
socket.on('error', (e) => { console.error(e); process.exitCode = 1; });
socket.on('close', () => console.log(bytes));
"""

# Sends N bytes on each connection, then a closing alert, and waits for the
# client's before closing. Prints its port once it listens.
BULK_SERVER = r"""
import socket, ssl, sys
cert, key, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.minimum_version = ssl.TLSVersion.TLSv1_3
ctx.load_cert_chain(cert, key)
listener = socket.create_server(('127.0.0.1', 0))
print(listener.getsockname()[1], flush=True)
chunk = memoryview(bytes(1 << 20))
while True:
    conn, _ = listener.accept()
    conn.settimeout(120)
    try:
        tls = ctx.wrap_socket(conn, server_side=True)
        left = size
        while left:
            n = min(left, len(chunk))
            tls.sendall(chunk[:n])
            left -= n
        tls.unwrap().close()
    except OSError as e:
        print('bulk server:', e, file=sys.stderr, flush=True)
        conn.close()
"""


SERVER = r"""
const tls = require('tls');
const fs = require('fs');
const { SSL_OP_NO_TICKET } = require('crypto').constants;
const [port, cert, key] = process.argv.slice(1);
const server = tls.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key),
                                  minVersion: 'TLSv1.3', secureOptions: SSL_OP_NO_TICKET },
                                (socket) => { socket.on('error', () => {}); socket.end(); });
server.listen(Number(port), '127.0.0.1');
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
"""


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            socket.create_connection(('127.0.0.1', port), 1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit('server did not start')


def server(cert, key, *args, stdin=subprocess.DEVNULL):
    port = free_port()
    proc = subprocess.Popen(
        ['openssl', 's_server', '-accept', str(port), '-cert', cert, '-key', key,
         '-tls1_3', '-quiet', *args],
        stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, port


def handshake_round(vorn, cert, key, seconds):
    proc, port = server(cert, key, '-www')
    try:
        wait_port(port)
        out = subprocess.run([vorn, '-e', HANDSHAKES, str(port), str(seconds)],
                             capture_output=True, check=True, timeout=seconds + 60)
        ours = int(out.stdout) / seconds
        out = subprocess.run(['openssl', 's_time', '-connect', '127.0.0.1:%d' % port,
                              '-new', '-time', str(seconds)],
                             capture_output=True, check=True, timeout=seconds + 60)
        m = re.search(rb'(\d+) connections in ([\d.]+) real seconds', out.stdout)
        theirs = int(m.group(1)) / float(m.group(2))
    finally:
        proc.kill()
        proc.wait()
    return ours, theirs


def proc_cpu(pid):
    """CPU seconds (user + system) a running process has used."""
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def s_time_against(proc, port, seconds):
    """(handshakes per second, server CPU microseconds per handshake)."""
    wait_port(port)
    before = proc_cpu(proc.pid)
    out = subprocess.run(['openssl', 's_time', '-connect', '127.0.0.1:%d' % port,
                          '-new', '-time', str(seconds)],
                         capture_output=True, check=True, timeout=seconds + 60)
    used = proc_cpu(proc.pid) - before
    m = re.search(rb'(\d+) connections in ([\d.]+) real seconds', out.stdout)
    count = int(m.group(1))
    return count / float(m.group(2)), used * 1e6 / count


def make_certificate(directory, kind='rsa2048'):
    """A self-signed certificate and its key; returns the two paths."""
    cert, key = os.path.join(directory, 'c.pem'), os.path.join(directory, 'k.pem')
    newkey = (['-newkey', 'rsa:2048'] if kind == 'rsa2048' else
              ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1'])
    subprocess.run(['openssl', 'req', '-x509', *newkey, '-nodes', '-keyout', key,
                    '-out', cert, '-days', '2', '-subj', '/CN=localhost'],
                   check=True, capture_output=True)
    return cert, key


def server_round(vorn, cert, key, seconds, workdir):
    port = free_port()
    proc = subprocess.Popen([vorn, '-e', SERVER, str(port), cert, key],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    try:
        ours = s_time_against(proc, port, seconds)
    finally:
        proc.stdin.close()
        proc.wait(timeout=30)
    proc, port = start_nginx(workdir, tls=(cert, key), tls_directives=(
        'ssl_protocols TLSv1.3; ssl_session_tickets off; ssl_session_cache off;'))
    try:
        theirs = s_time_against(proc, port, seconds)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
    return ours, theirs


def bulk_once(port, mib, name, client):
    """MiB/s of one client reading everything the bulk server sends; a
    client that fails, hangs or counts a different number of bytes stops
    the run."""
    start = time.perf_counter()
    try:
        out = subprocess.run(client(port), capture_output=True, stdin=subprocess.DEVNULL,
                             timeout=max(60, mib // 4))
    except subprocess.TimeoutExpired:
        raise SystemExit('bulk: %s did not finish' % name)
    elapsed = time.perf_counter() - start
    if out.returncode != 0 or out.stdout.split() != [str(mib << 20).encode()]:
        raise SystemExit('bulk: %s exited %d having read %r bytes of %d: %s' % (
            name, out.returncode, out.stdout.strip(), mib << 20,
            out.stderr.decode(errors='replace').strip()[-500:]))
    return mib / elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('vorn')
    parser.add_argument('--seconds', type=int, default=5)
    parser.add_argument('--mib', type=int, default=1024)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--key', default='p256', choices=['p256', 'rsa2048'])
    parser.add_argument('--server-only', action='store_true')
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        cert, key = make_certificate(tmp, args.key)
        if not args.server_only:
            hs = [handshake_round(args.vorn, cert, key, args.seconds)
                  for _ in range(args.rounds)]
            print('handshakes/s  vorn %s  s_time %s  ratio %.3f' % (
                ' '.join('%.0f' % o for o, _ in hs), ' '.join('%.0f' % t for _, t in hs),
                statistics.median(o / t for o, t in hs)))
        served = [server_round(args.vorn, cert, key, args.seconds, os.path.join(tmp, 'nginx'))
                  for _ in range(args.rounds)]
        print('server handshakes/s  vorn %s  nginx %s  ratio %.2f' % (
            ' '.join('%.0f' % o[0] for o, _ in served),
            ' '.join('%.0f' % t[0] for _, t in served),
            statistics.median(o[0] / t[0] for o, t in served)))
        print('server cpu us/handshake  vorn %s  nginx %s  ratio nginx/vorn %.2f '
              '(goal >= 0.8, 1.25x)' % (
                  ' '.join('%.0f' % o[1] for o, _ in served),
                  ' '.join('%.0f' % t[1] for _, t in served),
                  statistics.median(t[1] / o[1] for o, t in served)))
        if args.server_only:
            return
        # s_server is no peer here: it can block reading its socket while
        # the client waits for data, and it closes without a closing alert.
        bulk_server = subprocess.Popen(
            [sys.executable, '-c', BULK_SERVER, cert, key, str(args.mib << 20)],
            stdout=subprocess.PIPE)
        try:
            port = int(bulk_server.stdout.readline())
            bulk = []
            for _ in range(args.rounds):
                ours = bulk_once(port, args.mib, 'vorn',
                                 lambda p: [args.vorn, '-e', BULK, str(p)])
                # s_client writing straight to /dev/null never reads its
                # socket; a pipe into wc keeps it going.
                theirs = bulk_once(port, args.mib, 's_client', lambda p: [
                    'bash', '-o', 'pipefail', '-c', 'openssl s_client '
                    '-connect 127.0.0.1:%d -quiet -tls1_3 2>/dev/null | wc -c' % p])
                bulk.append((ours, theirs))
        finally:
            bulk_server.kill()
            bulk_server.wait()
        print('bulk MiB/s    vorn %s  s_client %s  ratio %.3f' % (
            ' '.join('%.0f' % o for o, _ in bulk), ' '.join('%.0f' % t for _, t in bulk),
            statistics.median(o / t for o, t in bulk)))


if __name__ == '__main__':
    main()

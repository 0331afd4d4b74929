#!/usr/bin/env python3
"""User-space instructions per TLS 1.3 server handshake, counted by
callgrind, of a vorn TLS server and of nginx (one worker) in the same run:
the same RSA-2048 certificate, X25519, session tickets and the session
cache off on both. Each server runs under callgrind; after a warm-up of
handshakes its counters are zeroed (callgrind_control), then `openssl
s_time -new` runs for a fixed time (a new connection each, no resumption)
and the counters are dumped; the figure is the dump's total over the
handshakes s_time made. Start-up, and one-time work such as loading the
root store, stay out of it; the load of the machine does not move it.

Usage: bench/tls/handshake_profile.py [path/to/vorn] [--seconds 40]
    [--warmup 50] [--keep DIR] [--servers vorn,nginx] [--key rsa2048|p256]
--keep keeps each profile (callgrind_annotate, or profile_diff.py).
Needs valgrind and nginx.
"""
import argparse
import glob
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port, start_nginx, wait_port  # noqa: E402
from tls_bench import SERVER, make_certificate  # noqa: E402


def start_server(kind, vorn, cert, key, workdir, prefix=()):
    """Starts the vorn server or nginx, under `prefix` (a tool's command
    line); returns (process, port) once it accepts connections."""
    if kind == 'vorn':
        port = free_port()
        proc = subprocess.Popen([*prefix, vorn, '-e', SERVER, str(port), cert, key],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        wait_port(port, 120, proc)
        return proc, port
    # s_time only shakes hands: HTTP/1, TLS 1.3 alone, no resumption.
    return start_nginx(os.path.join(workdir, 'nginx'), tls=(cert, key), http2=False,
                       tls_directives=('ssl_protocols TLSv1.3; ssl_session_tickets off; '
                                       'ssl_session_cache off;'),
                       prefix=prefix, timeout=120)


def stop_server(kind, proc):
    if kind == 'vorn':
        proc.stdin.close()
    else:
        proc.terminate()
    proc.wait(timeout=120)


def s_time(port, seconds):
    """Runs `openssl s_time -new` for `seconds`; returns its handshakes."""
    out = subprocess.run(['openssl', 's_time', '-connect', '127.0.0.1:%d' % port, '-new',
                          '-time', str(seconds)], capture_output=True, check=True,
                         timeout=seconds + 120).stdout
    return int(re.search(rb'(\d+) connections in', out).group(1))


def handshakes(port, count):
    """`count` full handshakes from Python's ssl, each closed at once."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    ctx.options |= ssl.OP_NO_TICKET
    for _ in range(count):
        with socket.create_connection(('127.0.0.1', port), timeout=60) as raw:
            with ctx.wrap_socket(raw) as tls:
                tls.do_handshake()


def profile(kind, vorn, cert, key, seconds, warmup, workdir, keep=None):
    """(instructions, handshakes) of one measured s_time run."""
    out = os.path.join(workdir, f'cg.{kind}')
    proc, port = start_server(kind, vorn, cert, key, workdir, (
        'valgrind', '--tool=callgrind', '--callgrind-out-file=' + out + '.%p'))
    try:
        handshakes(port, warmup)
        subprocess.run(['callgrind_control', '--zero', str(proc.pid)], check=True,
                       capture_output=True)
        count = s_time(port, seconds)
        subprocess.run(['callgrind_control', '--dump=measured', str(proc.pid)], check=True,
                       capture_output=True)
    finally:
        stop_server(kind, proc)
    dumps = sorted(glob.glob(f'{out}.{proc.pid}.*'), key=lambda p: int(p.rsplit('.', 1)[1]))
    with open(dumps[0]) as f:
        total = int(re.search(r'^(?:summary|totals): (\d+)', f.read(), re.M).group(1))
    if keep:
        shutil.copy(dumps[0], os.path.join(keep, f'cg.{kind}.measured'))
    for path in glob.glob(f'{out}.{proc.pid}*'):
        os.unlink(path)
    return total, count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('vorn', nargs='?', default='out/vorn')
    parser.add_argument('--seconds', type=int, default=40)
    parser.add_argument('--warmup', type=int, default=50)
    parser.add_argument('--keep')
    parser.add_argument('--servers', default='vorn,nginx')
    parser.add_argument('--key', default='rsa2048', choices=['rsa2048', 'p256'])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        cert, key = make_certificate(tmp, args.key)
        per = {}
        for kind in args.servers.split(','):
            total, count = profile(kind, args.vorn, cert, key, args.seconds, args.warmup,
                                   tmp, args.keep)
            per[kind] = total / count
            print(f'{kind:6} {per[kind] / 1e6:6.3f} M instructions per handshake '
                  f'({total} for {count})', flush=True)
        if 'vorn' in per and 'nginx' in per:
            print(f'ratio vorn/nginx {per["vorn"] / per["nginx"]:.3f}')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""HTTP/2 against peers in the same run:
  cpu       server CPU microseconds per request of a vorn "hello" server
            and of `nghttpd --no-tls`, both over h2c under
            `h2load -n 100000 -c 10 -m 10`; ratio nghttpd/vorn (median of
            runs).
  hello     requests per second h2load (-n 200000 -c 8 -m 32) gets from a
            vorn "hello" server, over h2c against `nghttpd --no-tls` and
            over TLS against nginx with http2 on, all returning the same
            body; ratios vorn/nghttpd and vorn/nginx (median of runs).
  download  a large file served by nghttpd, fetched by the vorn client and
            by `nghttp -n`; MB/s and ratio vorn/nghttp (median of runs).

Usage: bench/http2/http2_bench.py [path/to/vorn] [runs] [MiB] [requests]
Needs h2load, nghttp and nghttpd (nghttp2-client, nghttp2-server), nginx
(run by bench/tools/nginx_peer.py) and openssl.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port, start_nginx, wait_port  # noqa: E402

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
MIB = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
REQUESTS = int(sys.argv[4]) if len(sys.argv) > 4 else 200000
BODY = 'hello world\n'

HELLO = r"""
const http2 = require('http2');
const fs = require('fs');
const [port, cert, key] = process.argv.slice(1);
const body = 'hello world\n';
const onStream = (stream) => {
  stream.respond({ ':status': 200, 'content-type': 'text/plain', 'content-length': body.length });
  stream.end(body);
};
const server = cert ?
  http2.createSecureServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }) :
  http2.createServer();
server.on('stream', onStream);
server.listen(Number(port), '127.0.0.1', () => console.log('ready'));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
"""

FETCH = r"""
const http2 = require('http2');
const [url] = process.argv.slice(1);
const session = http2.connect(url);
const started = process.hrtime.bigint();
const req = session.request({ ':path': '/big' });
let n = 0;
req.on('data', (d) => { n += d.length; });
req.on('end', () => {
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(n, seconds);
  session.close();
});
req.end();
"""

def h2load(url):
    out = subprocess.run(['h2load', '-n', str(REQUESTS), '-c', '8', '-m', '32', url],
                         capture_output=True, text=True, timeout=600).stdout
    rate = re.search(r'finished in [\d.]+\w+, ([\d.]+) req/s', out)
    ok = re.search(r'status codes: (\d+) 2xx', out)
    if not rate or not ok or int(ok.group(1)) != REQUESTS:
        raise SystemExit('h2load failed:\n' + out)
    return float(rate.group(1))


def proc_cpu(pid):
    """CPU seconds (user + system) a running process has used."""
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def cpu_per_request(args, port, requests=100000):
    """Server CPU microseconds per request under h2load -c 10 -m 10."""
    proc = start(args, port)
    try:
        before = proc_cpu(proc.pid)
        out = subprocess.run(['h2load', '-n', str(requests), '-c', '10', '-m', '10',
                              f'http://127.0.0.1:{port}/hello'],
                             capture_output=True, text=True, timeout=600).stdout
        used = proc_cpu(proc.pid) - before
    finally:
        stop(proc)
    ok = re.search(r'status codes: (\d+) 2xx', out)
    if not ok or int(ok.group(1)) != requests:
        raise SystemExit('h2load failed:\n' + out)
    return used * 1e6 / requests


def start(args, port):
    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_port(port)
    return proc


def stop(proc):
    try:
        proc.stdin.close()
    except (AttributeError, OSError):
        pass
    proc.terminate()
    proc.wait()


def main():
    work = tempfile.mkdtemp(prefix='vorn-h2bench-')
    try:
        cert, key = os.path.join(work, 'cert.pem'), os.path.join(work, 'key.pem')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt',
                        'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key,
                        '-out', cert, '-days', '2', '-subj', '/CN=localhost'],
                       check=True, capture_output=True)
        www = os.path.join(work, 'www')
        os.makedirs(www)
        with open(os.path.join(www, 'hello'), 'w') as f:
            f.write(BODY)

        cpu = {'vorn': [], 'nghttpd': []}
        for _ in range(RUNS):
            port = free_port()
            cpu['vorn'].append(cpu_per_request([VORN, '-e', HELLO, str(port)], port))
            port = free_port()
            cpu['nghttpd'].append(cpu_per_request(
                ['nghttpd', '--no-tls', '-d', www, str(port)], port))
        ratios = [n / v for v, n in zip(cpu['vorn'], cpu['nghttpd'])]
        print(f'cpu   h2c vorn {statistics.median(cpu["vorn"]):.1f} us/req   '
              f'nghttpd {statistics.median(cpu["nghttpd"]):.1f} us/req   '
              f'ratio nghttpd/vorn {statistics.median(ratios):.2f} (target >= 0.5)')

        rows = {'vorn h2c': [], 'nghttpd h2c': [], 'vorn tls': [], 'nginx tls': []}
        for _ in range(RUNS):
            port = free_port()
            proc = start([VORN, '-e', HELLO, str(port)], port)
            rows['vorn h2c'].append(h2load(f'http://127.0.0.1:{port}/hello'))
            stop(proc)
            port = free_port()
            proc = start(['nghttpd', '--no-tls', '-d', www, str(port)], port)
            rows['nghttpd h2c'].append(h2load(f'http://127.0.0.1:{port}/hello'))
            stop(proc)
            port = free_port()
            proc = start([VORN, '-e', HELLO, str(port), cert, key], port)
            rows['vorn tls'].append(h2load(f'https://127.0.0.1:{port}/hello'))
            stop(proc)
            proc, port = start_nginx(os.path.join(work, 'nginx'), BODY, (cert, key))
            rows['nginx tls'].append(h2load(f'https://127.0.0.1:{port}/hello'))
            stop(proc)
        median = {name: statistics.median(values) for name, values in rows.items()}
        for name, value in median.items():
            print(f'hello {name:12} {value:10.0f} req/s')
        print(f'hello ratio vorn/nghttpd (h2c)  {median["vorn h2c"] / median["nghttpd h2c"]:.2f}'
              ' (target >= 0.5)')
        print(f'hello ratio vorn h2c/nginx tls  {median["vorn h2c"] / median["nginx tls"]:.2f}'
              ' (target >= 0.4)')
        print(f'hello ratio vorn/nginx (tls)    {median["vorn tls"] / median["nginx tls"]:.2f}')

        with open(os.path.join(www, 'big'), 'wb') as f:
            chunk = b'\0' * (1 << 20)
            for _ in range(MIB):
                f.write(chunk)
        port = free_port()
        server = start(['nghttpd', '--no-tls', '-d', www, str(port)], port)
        vorn_rates, nghttp_rates = [], []
        try:
            for _ in range(RUNS):
                out = subprocess.run([VORN, '-e', FETCH, f'http://127.0.0.1:{port}'],
                                     capture_output=True, text=True, timeout=600)
                n, seconds = out.stdout.split()
                if int(n) != MIB << 20:
                    raise SystemExit(f'vorn client got {n} bytes')
                vorn_rates.append(int(n) / float(seconds) / 1e6)
                started = time.monotonic()
                subprocess.run(['nghttp', '-n', f'http://127.0.0.1:{port}/big'],
                               check=True, timeout=600)
                nghttp_rates.append((MIB << 20) / (time.monotonic() - started) / 1e6)
        finally:
            stop(server)
        v, n = statistics.median(vorn_rates), statistics.median(nghttp_rates)
        print(f'download {MIB} MiB vorn {v:.0f} MB/s, nghttp {n:.0f} MB/s, '
              f'ratio {v / n:.2f} (target >= 0.8)')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()

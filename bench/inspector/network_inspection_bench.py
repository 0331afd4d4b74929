#!/usr/bin/env python3
"""Cost of the Network domain on HTTP client requests: the same run of
sequential keep-alive GETs (16 KiB bodies) to a loopback server, without a
session and with an in-process session that has Network.enable (bodies
buffered for the front end). Best of five runs each; prints the ratio.

    python3 bench/inspector/network_inspection_bench.py [out/vorn] [requests]
"""
import subprocess
import sys
import tempfile
import time

SCRIPT = r"""
const http = require('http');
const inspect = process.argv[2] === 'inspect';
const count = Number(process.argv[3]);
if (inspect) {
  const inspector = require('inspector');
  const session = new inspector.Session();
  session.connect();
  session.post('Network.enable');
  globalThis.keep = session;
}
const body = Buffer.alloc(16384, 'x');
const server = http.createServer((req, res) => res.end(body));
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
server.listen(0, '127.0.0.1', () => {
  const url = `http://127.0.0.1:${server.address().port}/`;
  let left = count;
  const start = process.hrtime.bigint();
  const next = () => {
    if (left-- === 0) {
      console.log(Number(process.hrtime.bigint() - start) / 1e6);
      agent.destroy();
      server.close();
      return;
    }
    http.get(url, { agent }, (res) => { res.resume(); res.on('end', next); });
  };
  next();
});
"""


def run(vorn, path, mode, count):
    out = subprocess.run([vorn, '--experimental-network-inspection', path, mode, str(count)],
                         capture_output=True, timeout=300, check=True)
    return float(out.stdout.decode().strip().splitlines()[-1])


def main():
    vorn = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    with tempfile.NamedTemporaryFile('w', suffix='.js') as f:
        f.write(SCRIPT)
        f.flush()
        best = {}
        for mode in ('plain', 'inspect') * 5:
            ms = run(vorn, f.name, mode, count)
            best[mode] = min(best.get(mode, ms), ms)
    print('requests: %d' % count)
    print('no session:            %.1f ms (%.1f us/request)' % (best['plain'], best['plain'] * 1000 / count))
    print('session, Network.enable: %.1f ms (%.1f us/request)' % (best['inspect'], best['inspect'] * 1000 / count))
    print('ratio: %.2fx' % (best['inspect'] / best['plain']))


if __name__ == '__main__':
    main()

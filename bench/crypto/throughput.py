#!/usr/bin/env python3
"""SHA-256 and AES-256-GCM throughput through the runtime's crypto module
against `openssl speed -evp` in the same run, for 16 KiB and 1 MiB blocks,
in two shapes:

  new     a new Hash or Cipheriv object per block (update, digest or final
          and getAuthTag), the way most programs call it;
  reused  one object for the whole run, update() per block.

`openssl speed -evp sha256` digests each block with EVP_Digest (a fresh
context per block over one fetched digest), so its SHA-256 figures are the
"new" shape; `openssl speed -evp aes-256-gcm` keeps one cipher context and
calls EVP_EncryptUpdate per block, which is the "reused" shape.

Usage: bench/crypto/throughput.py [path/to/vorn] [seconds per case] [rounds] [case]
With a case (a part of its name, e.g. "AES-256-GCM 16 KiB new"), only the
cases whose names hold it run.
Each case runs the two in turn for a few rounds; prints the median MB/s of
each and the median of the round-by-round ratios (runtime / openssl), which
stays meaningful when a shared machine's speed drifts.
"""
import re
import statistics
import subprocess
import sys

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
ONLY = sys.argv[4] if len(sys.argv) > 4 else ''

SCRIPT = r'''
const crypto = require('crypto');
const [algorithm, shape, sizeText, secondsText] = process.argv.slice(-4);
const size = +sizeText;
const seconds = +secondsText;
const block = crypto.randomBytes(size);
const key = crypto.randomBytes(32);
const iv = crypto.randomBytes(12);
let reused = algorithm === 'sha256' ? crypto.createHash('sha256') :
  crypto.createCipheriv('aes-256-gcm', key, iv);
function once() {
  if (shape === 'reused') {
    reused.update(block);
  } else if (algorithm === 'sha256') {
    crypto.createHash('sha256').update(block).digest();
  } else {
    const c = crypto.createCipheriv('aes-256-gcm', key, iv);
    c.update(block);
    c.final();
    c.getAuthTag();
  }
}
for (let i = 0; i < 20; i++) once();  // warm up
let n = 0;
const start = process.hrtime.bigint();
const end = start + BigInt(Math.round(seconds * 1e9));
let now;
do {
  once();
  n++;
  now = process.hrtime.bigint();
} while (now < end);
const elapsed = Number(now - start) / 1e9;
console.log((n * size / elapsed / 1e6).toFixed(1));
'''


def vorn_rate(algorithm, shape, size):
    out = subprocess.run([VORN, '-e', SCRIPT, '--', algorithm, shape, str(size),
                          str(SECONDS)], check=True, capture_output=True,
                         text=True).stdout
    return float(out.strip().splitlines()[-1])


def openssl_rate(algorithm, size):
    out = subprocess.run(['openssl', 'speed', '-elapsed', '-evp', algorithm, '-bytes',
                          str(size), '-seconds', str(int(max(1, SECONDS)))],
                         check=True, capture_output=True, text=True).stdout
    # The last table line: "<name>  <rate>k" in thousands of bytes per second.
    line = [l for l in out.splitlines() if l.strip()][-1]
    rate = re.findall(r'([\d.]+)k', line)[-1]
    return float(rate) * 1000 / 1e6


def main():
    print(f'{"case":<32}{"vorn MB/s":>12}{"openssl MB/s":>14}{"ratio":>8}')
    for algorithm, label in [('sha256', 'SHA-256'), ('aes-256-gcm', 'AES-256-GCM')]:
        for size, size_label in [(16384, '16 KiB'), (1 << 20, '1 MiB')]:
            for shape in ('new', 'reused'):
                name = f'{label} {size_label} {shape}'
                if ONLY not in name:
                    continue
                pairs = [(vorn_rate(algorithm, shape, size), openssl_rate(algorithm, size))
                         for _ in range(ROUNDS)]
                ours = statistics.median(a for a, _ in pairs)
                theirs = statistics.median(b for _, b in pairs)
                ratio = statistics.median(a / b for a, b in pairs)
                print(f'{name:<32}{ours:>12.1f}{theirs:>14.1f}{ratio:>8.2f}')


main()

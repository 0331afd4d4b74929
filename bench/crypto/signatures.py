#!/usr/bin/env python3
"""RSA-2048 signing and verification (PKCS#1 v1.5, SHA-256) and Ed25519
signing through the runtime's crypto module, against `openssl speed
rsa2048 ed25519` in the same run.

Usage: bench/crypto/signatures.py [path/to/vorn] [seconds per case]
Prints operations per second for both and their ratio (runtime / openssl).

Shapes: the runtime makes the key objects once and each crypto.sign/verify
call sets up a new signing context ("new context per op"); openssl speed
keeps one context per key for the whole run.
"""
import re
import subprocess
import sys

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0

SCRIPT = r'''
const crypto = require('crypto');
const [kind, secondsText] = process.argv.slice(-2);
const seconds = +secondsText;
const data = crypto.randomBytes(32);
const { privateKey, publicKey } = kind.startsWith('rsa') ?
  crypto.generateKeyPairSync('rsa', { modulusLength: 2048 }) :
  crypto.generateKeyPairSync('ed25519');
const digest = kind.startsWith('rsa') ? 'sha256' : null;
const signature = crypto.sign(digest, data, privateKey);
const once = kind === 'rsa-verify' ?
  () => crypto.verify(digest, data, publicKey, signature) :
  () => crypto.sign(digest, data, privateKey);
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
console.log((n / (Number(now - start) / 1e9)).toFixed(1));
'''


def vorn_rate(kind):
    out = subprocess.run([VORN, '-e', SCRIPT, '--', kind, str(SECONDS)],
                         check=True, capture_output=True, text=True).stdout
    return float(out.strip().splitlines()[-1])


def openssl_rates():
    out = subprocess.run(['openssl', 'speed', '-elapsed', '-seconds',
                          str(int(max(1, SECONDS))), 'rsa2048', 'ed25519'],
                         check=True, capture_output=True, text=True).stdout
    rsa = re.search(r'^rsa 2048 bits\s+[\d.]+s\s+[\d.]+s\s+([\d.]+)\s+([\d.]+)', out, re.M)
    ed = re.search(r'^\s*253 bits EdDSA \(Ed25519\)\s+[\d.]+s\s+[\d.]+s\s+([\d.]+)', out, re.M)
    return {'rsa-sign': float(rsa.group(1)), 'rsa-verify': float(rsa.group(2)),
            'ed25519-sign': float(ed.group(1))}


def main():
    theirs = openssl_rates()
    print('vorn: key made once, new signing context per op; openssl: one context reused')
    print(f'{"case":<18}{"vorn ops/s":>12}{"openssl ops/s":>15}{"ratio":>8}')
    for kind in ('rsa-sign', 'rsa-verify', 'ed25519-sign'):
        ours = vorn_rate(kind)
        print(f'{kind:<18}{ours:>12.1f}{theirs[kind]:>15.1f}{ours / theirs[kind]:>8.2f}')


main()

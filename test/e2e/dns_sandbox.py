"""Runs one vorn command inside a private user, mount and network namespace
(entered by the caller with `unshare -rmn`): a hosts file and a resolver
configuration of the test's own are bound over /etc/hosts and
/etc/resolv.conf, loopback is brought up, and the project's DNS responder
answers on 127.0.0.1:53. The system resolver so never leaves the sandbox.

usage: dns_sandbox.py HOSTS_FILE ZONE_JSON VORN ARGS...
The zone maps names to lists of [builder, arguments...] (builders of
dns_responder). vorn's output is passed through; a last line
"QUERIES <json>" lists the names the responder was asked for.
"""
import json
import os
import subprocess
import sys
import tempfile

import dns_responder as d


def main():
    hosts_file, zone_json, vorn, *args = sys.argv[1:]
    with tempfile.TemporaryDirectory() as tmp:
        resolv = os.path.join(tmp, 'resolv.conf')
        with open(resolv, 'w') as f:
            f.write('nameserver 127.0.0.1\noptions timeout:2 attempts:1\n')
        for source, target in ((hosts_file, '/etc/hosts'), (resolv, '/etc/resolv.conf')):
            subprocess.run(['mount', '--bind', source, target], check=True)
        subprocess.run(['ip', 'link', 'set', 'lo', 'up'], check=True)
        zone = {name: [getattr(d, kind)(*values) for kind, *values in records]
                for name, records in json.loads(zone_json).items()}
        with d.DnsResponder(zone, port=53) as responder:
            proc = subprocess.run([vorn, *args], capture_output=True, timeout=60,
                                  stdin=subprocess.DEVNULL)
        sys.stdout.write(proc.stdout.decode('utf-8', 'replace'))
        sys.stderr.write(proc.stderr.decode('utf-8', 'replace'))
        print('QUERIES ' + json.dumps([name for name, _ in responder.queries]))
        sys.exit(proc.returncode)


if __name__ == '__main__':
    main()

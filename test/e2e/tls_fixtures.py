"""Test certificates made at test time with the openssl command: a CA, a
second CA nobody trusts, and leaf certificates that are good, expired,
self-signed, for another host, or revoked (with the CRL that says so)."""
import os
import subprocess
import tempfile

from vorn_e2e import accept_port

CA_CONFIG = """
[ca]
default_ca = test_ca
[test_ca]
dir = {dir}
database = {dir}/index.txt
new_certs_dir = {dir}/newcerts
serial = {dir}/serial
crlnumber = {dir}/crlnumber
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
default_crl_days = 30
[anything]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth
subjectAltName = ${{ENV::SAN}}
[intermediate]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
"""


def openssl(*args, input=None, env=None):
    """Runs the openssl command; its standard output, or a failure with
    what it said."""
    proc = subprocess.run(['openssl', *args], input=input, capture_output=True,
                          env=env, timeout=120)
    if proc.returncode != 0:
        raise AssertionError('openssl %s: %s' % (' '.join(args),
                                                 proc.stderr.decode(errors='replace')))
    return proc.stdout


class Pki:
    """All files live in one temporary directory removed by cleanup()."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix='vorn-tls-')
        self.dir = self._tmp.name
        self.ca = self._make_ca('ca', 'Vorn Test CA')
        self.other_ca = self._make_ca('other', 'Untrusted Test CA')
        self.good = self.leaf('good', 'localhost', 'DNS:localhost,IP:127.0.0.1')
        self.client = self.leaf('client', 'test client', 'DNS:client.test')
        self.wrong_host = self.leaf('wronghost', 'other.example',
                                    'DNS:other.example')
        self.expired = self.leaf('expired', 'localhost',
                                 'DNS:localhost,IP:127.0.0.1',
                                 dates=('20200101000000Z', '20200201000000Z'))
        # Signed by an intermediate of a CA nobody trusts; the server
        # sends leaf and intermediate.
        self.intermediate = self._make_intermediate()
        self.unknown_ca = self.leaf('unknown', 'localhost',
                                    'DNS:localhost,IP:127.0.0.1', ca='inter')
        with open(self.unknown_ca['cert'], 'a') as chain, \
                open(self.intermediate['cert']) as inter:
            chain.write(inter.read())
        self.revoked = self.leaf('revoked', 'localhost',
                                 'DNS:localhost,IP:127.0.0.1')
        self._ca('-revoke', self.revoked['cert'])
        self.crl = self.path('ca.crl')
        self._ca('-gencrl', '-out', self.crl)
        self.self_signed = self._self_signed()

    def path(self, name):
        return os.path.join(self.dir, name)

    def cleanup(self):
        self._tmp.cleanup()

    def _make_ca(self, name, cn):
        base = self.path(name)
        os.makedirs(base + '-db/newcerts')
        open(base + '-db/index.txt', 'w').close()
        with open(base + '-db/serial', 'w') as f:
            f.write('1000\n')
        with open(base + '-db/crlnumber', 'w') as f:
            f.write('1000\n')
        with open(base + '.cnf', 'w') as f:
            f.write(CA_CONFIG.format(dir=base + '-db'))
        key, cert = base + '.key', base + '.pem'
        openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt',
                'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key,
                '-out', cert, '-days', '30', '-subj', '/CN=' + cn,
                '-addext', 'basicConstraints=critical,CA:TRUE',
                '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
        return {'key': key, 'cert': cert, 'config': base + '.cnf'}

    def _make_intermediate(self):
        base = self.path('inter')
        os.makedirs(base + '-db/newcerts')
        open(base + '-db/index.txt', 'w').close()
        for name in ('serial', 'crlnumber'):
            with open(base + '-db/' + name, 'w') as f:
                f.write('2000\n')
        with open(base + '.cnf', 'w') as f:
            f.write(CA_CONFIG.format(dir=base + '-db'))
        key, csr, cert = base + '.key', base + '.csr', base + '.pem'
        openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', key,
                '-out', csr, '-subj', '/CN=Untrusted Intermediate')
        self._ca('-in', csr, '-out', cert, '-extensions', 'intermediate',
                 '-notext', '-days', '30', ca='other')
        return {'key': key, 'cert': cert, 'config': base + '.cnf'}

    def _ca(self, *args, ca='ca', san='DNS:unused'):
        info = {'ca': self.ca, 'other': self.other_ca}.get(ca) or self.intermediate
        env = dict(os.environ, SAN=san)
        openssl('ca', '-batch', '-config', info['config'], '-keyfile',
                info['key'], '-cert', info['cert'], *args, env=env)

    def leaf(self, name, cn, san, ca='ca', dates=None):
        key, csr, cert = (self.path(name + ext) for ext in ('.key', '.csr', '.pem'))
        openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', key,
                '-out', csr, '-subj', '/CN=' + cn)
        span = (['-startdate', dates[0], '-enddate', dates[1]] if dates
                else ['-days', '30'])
        self._ca('-in', csr, '-out', cert, '-extensions', 'leaf', '-notext',
                 *span, ca=ca, san=san)
        return {'key': key, 'cert': cert}

    def _self_signed(self):
        key, cert = self.path('self.key'), self.path('self.pem')
        openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key,
                '-out', cert, '-days', '30', '-subj', '/CN=localhost',
                '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
                '-addext', 'basicConstraints=CA:FALSE')
        return {'key': key, 'cert': cert}


class WithPki:
    """Mixed into a unittest.TestCase: one Pki for all the class's tests
    (`cls.pki`). A class that sets up more calls super() first in
    setUpClass and last in tearDownClass."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pki = Pki()

    @classmethod
    def tearDownClass(cls):
        cls.pki.cleanup()
        super().tearDownClass()


def s_server(test, *args):
    """An `openssl s_server` with `args` on a loopback port it chooses
    itself, killed when `test` ends. Returns (port, process)."""
    proc = subprocess.Popen(['openssl', 's_server', '-accept', '0', *args],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)

    def stop():
        proc.kill()
        proc.wait()
        proc.stdout.close()
        proc.stdin.close()
    test.addCleanup(stop)
    return accept_port(proc), proc

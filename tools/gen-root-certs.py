#!/usr/bin/env python3
"""Builds src/crypto/root_certs.h, the compiled-in root certificates.

Reads the Mozilla roots of a Debian ca-certificates package file (.deb),
unpacked into a temporary folder with dpkg-deb, picks the ones named in
ROOTS below, in that order, and writes each as one PEM text with 72-column
base64 lines and no newline after the closing line. Roots the package does
not carry are listed in the output's comment and printed on stderr.

    apt-get download ca-certificates        # into the current folder
    tools/gen-root-certs.py ca-certificates_*_all.deb > src/crypto/root_certs.h

The package file, not the machine's installed store, is the input, so the
output depends only on the package version it names. The output is
committed, so a build never reads the package.
"""
import base64
import os
import subprocess
import sys
import tempfile

# Subject common name (organisational unit for the two GlobalSign roots
# whose common name is just "GlobalSign"), in table order.
ROOTS = [
    "COMODO ECC Certification Authority",
    "ePKI Root Certification Authority",
    "NetLock Arany (Class Gold) F\u0151tan\u00fas\u00edtv\u00e1ny",
    "Microsec e-Szigno Root CA 2009",
    "GlobalSign Root CA - R3",
    "Go Daddy Root Certificate Authority - G2",
    "Starfield Root Certificate Authority - G2",
    "Starfield Services Root Certificate Authority - G2",
    "Certum Trusted Network CA",
    "TWCA Root Certification Authority",
    "Security Communication RootCA2",
    "Actalis Authentication Root CA",
    "Buypass Class 2 Root CA",
    "Buypass Class 3 Root CA",
    "T-TeleSec GlobalRoot Class 3",
    "D-TRUST Root Class 3 CA 2 2009",
    "D-TRUST Root Class 3 CA 2 EV 2009",
    "CA Disig Root R2",
    "ACCVRAIZ1",
    "TWCA Global Root CA",
    "T-TeleSec GlobalRoot Class 2",
    "Atos TrustedRoot 2011",
    "QuoVadis Root CA 1 G3",
    "QuoVadis Root CA 2 G3",
    "QuoVadis Root CA 3 G3",
    "DigiCert Assured ID Root G2",
    "DigiCert Assured ID Root G3",
    "DigiCert Global Root G2",
    "DigiCert Global Root G3",
    "DigiCert Trusted Root G4",
    "COMODO RSA Certification Authority",
    "USERTrust RSA Certification Authority",
    "USERTrust ECC Certification Authority",
    "GlobalSign ECC Root CA - R5",
    "IdenTrust Commercial Root CA 1",
    "IdenTrust Public Sector Root CA 1",
    "CFCA EV ROOT",
    "OISTE WISeKey Global Root GB CA",
    "SZAFIR ROOT CA2",
    "Certum Trusted Network CA 2",
    "Hellenic Academic and Research Institutions RootCA 2015",
    "Hellenic Academic and Research Institutions ECC RootCA 2015",
    "ISRG Root X1",
    "AC RAIZ FNMT-RCM",
    "Amazon Root CA 1",
    "Amazon Root CA 2",
    "Amazon Root CA 3",
    "Amazon Root CA 4",
    "TUBITAK Kamu SM SSL Kok Sertifikasi - Surum 1",
    "GDCA TrustAUTH R5 ROOT",
    "SSL.com Root Certification Authority RSA",
    "SSL.com Root Certification Authority ECC",
    "SSL.com EV Root Certification Authority RSA R2",
    "SSL.com EV Root Certification Authority ECC",
    "GlobalSign Root CA - R6",
    "OISTE WISeKey Global Root GC CA",
    "UCA Global G2 Root",
    "UCA Extended Validation Root",
    "Certigna Root CA",
    "emSign Root CA - G1",
    "emSign ECC Root CA - G3",
    "emSign Root CA - C1",
    "emSign ECC Root CA - C3",
    "Hongkong Post Root CA 3",
    "Microsoft ECC Root Certificate Authority 2017",
    "Microsoft RSA Root Certificate Authority 2017",
    "e-Szigno Root CA 2017",
    "certSIGN ROOT CA G2",
    "NAVER Global Root Certification Authority",
    "AC RAIZ FNMT-RCM SERVIDORES SEGUROS",
    "GlobalSign Root R46",
    "GlobalSign Root E46",
    "ANF Secure Server Root CA",
    "Certum EC-384 CA",
    "Certum Trusted Root CA",
    "TunTrust Root CA",
    "HARICA TLS RSA Root CA 2021",
    "HARICA TLS ECC Root CA 2021",
    "Autoridad de Certificacion Firmaprofesional CIF A62634068",
    "vTrus ECC Root CA",
    "vTrus Root CA",
    "ISRG Root X2",
    "HiPKI Root CA - G1",
    "GlobalSign ECC Root CA - R4",
    "GTS Root R1",
    "GTS Root R3",
    "GTS Root R4",
    "Telia Root CA v2",
    "D-TRUST BR Root CA 1 2020",
    "D-TRUST EV Root CA 1 2020",
    "DigiCert TLS ECC P384 Root G5",
    "DigiCert TLS RSA4096 Root G5",
    "Certainly Root R1",
    "Certainly Root E1",
    "Security Communication ECC RootCA1",
    "BJCA Global Root CA1",
    "BJCA Global Root CA2",
    "Sectigo Public Server Authentication Root E46",
    "Sectigo Public Server Authentication Root R46",
    "SSL.com TLS RSA Root CA 2022",
    "SSL.com TLS ECC Root CA 2022",
    "Atos TrustedRoot Root CA ECC TLS 2021",
    "Atos TrustedRoot Root CA RSA TLS 2021",
    "TrustAsia Global Root CA G3",
    "TrustAsia Global Root CA G4",
    "Telekom Security TLS ECC Root 2020",
    "Telekom Security TLS RSA Root 2023",
    "TWCA CYBER Root CA",
    "SecureSign Root CA14",
    "SecureSign Root CA15",
    "D-TRUST BR Root CA 2 2023",
    "TrustAsia TLS ECC Root CA",
    "TrustAsia TLS RSA Root CA",
    "D-TRUST EV Root CA 2 2023",
    "SwissSign RSA TLS Root CA 2022 - 1",
    "OISTE Server Root ECC G1",
    "OISTE Server Root RSA G1",
    "e-Szigno TLS Root CA 2023",
]


def subject_fields(path):
    out = subprocess.run(
        ["openssl", "x509", "-in", path, "-noout", "-subject",
         "-nameopt", "utf8,sep_multiline,sname"],
        check=True, capture_output=True).stdout.decode("utf-8")
    fields = {}
    for line in out.splitlines()[1:]:
        key, _, value = line.strip().partition("=")
        fields.setdefault(key, value)
    return fields


def der_of(path):
    return subprocess.run(
        ["openssl", "x509", "-in", path, "-outform", "DER"],
        check=True, capture_output=True).stdout


def pem_72(der):
    b64 = base64.b64encode(der).decode("ascii")
    lines = [b64[i:i + 72] for i in range(0, len(b64), 72)]
    return "-----BEGIN CERTIFICATE-----\n" + "\n".join(lines) + \
        "\n-----END CERTIFICATE-----"


def package_version(deb):
    return subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version"],
                          check=True, capture_output=True,
                          text=True).stdout.split("\n")


def main():
    if len(sys.argv) != 2 or not sys.argv[1].endswith(".deb"):
        sys.exit("usage: tools/gen-root-certs.py ca-certificates_VERSION_all.deb")
    deb = sys.argv[1]
    fields = dict(line.split(": ", 1) for line in package_version(deb) if line)
    if fields.get("Package") != "ca-certificates":
        sys.exit(deb + " is not a ca-certificates package")
    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        generate(os.path.join(root, "usr/share/ca-certificates/mozilla"),
                 "ca-certificates " + fields["Version"])


def generate(cert_dir, source):
    by_name = {}
    for entry in sorted(os.listdir(cert_dir)):
        path = os.path.join(cert_dir, entry)
        fields = subject_fields(path)
        name = fields.get("CN", "")
        if name == "GlobalSign" or not name:
            name = fields.get("OU", name)
        by_name.setdefault(name, path)
    present, missing = [], []
    for name in ROOTS:
        (present if name in by_name else missing).append(name)
    for name in missing:
        print("missing from " + source + ": " + name, file=sys.stderr)
    print("// Generated by tools/gen-root-certs.py from Debian's " + source + ";")
    print("// do not edit. " + str(len(present)) + " of the " +
          str(len(ROOTS)) + " listed roots; the package lacks:")
    for name in missing:
        print("//   " + name.encode("ascii", "backslashreplace").decode())
    print("#ifndef SRC_CRYPTO_ROOT_CERTS_H_")
    print("#define SRC_CRYPTO_ROOT_CERTS_H_")
    print("// clang-format off")
    print("static const char* const root_certs[] = {")
    for name in present:
        print("// " + name.encode("ascii", "backslashreplace").decode())
        pem = pem_72(der_of(by_name[name]))
        lines = pem.split("\n")
        for i, line in enumerate(lines):
            end = "\\n\"" if i + 1 < len(lines) else "\","
            print("\"" + line + end)
    print("};")
    print("// clang-format on")
    print("#endif  // SRC_CRYPTO_ROOT_CERTS_H_")


if __name__ == "__main__":
    main()

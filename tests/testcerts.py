#!/usr/bin/env python3
"""Certificates for the tests: a test certificate authority (ca.pem) and a server
certificate for 127.0.0.1 and localhost signed by it (server.pem, with its unencrypted
key server.key), made with the openssl command line. This is the one place that makes
them: the Python fakes import it, and the C++ tests run it (testutil's MakeCertificates).

One set serves a whole test run. ctest makes it once in the build folder before
the tests that need it and names that folder in LUMO_TEST_CERTS; a fake or a test
started by hand, without LUMO_TEST_CERTS, makes a set of its own in a temporary
folder that is removed when its process ends.

Running it:

    python3 tests/testcerts.py DIR

makes the set in DIR, unless DIR already holds one that stays valid for at least
another day, and prints the folder.
"""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time

# How long a set is valid, and how much of that must be left for it to be used again.
VALID_DAYS = 30
REUSE_SECONDS = 24 * 3600

_own_dir = None  # the set this process made for itself, when LUMO_TEST_CERTS is not set


def _openssl(*args, cwd):
    return subprocess.run(["openssl", *args], cwd=cwd, check=True,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)


def _still_valid(path):
    """Whether the certificate at `path` was made recently enough to be used again
    (judged by the file's age, which saves running openssl on every test run)."""
    age = time.time() - os.path.getmtime(path)
    return 0 <= age < VALID_DAYS * 24 * 3600 - REUSE_SECONDS


def make_certificates(directory):
    """Makes ca.pem (a test CA) and server.pem/server.key (a certificate for
    127.0.0.1 and localhost signed by it) in `directory`, unless a set that is
    valid for at least another day is there. Returns the paths (ca, cert, key)."""
    os.makedirs(directory, exist_ok=True)
    ca = os.path.join(directory, "ca.pem")
    cert = os.path.join(directory, "server.pem")
    key = os.path.join(directory, "server.key")
    if all(os.path.exists(p) for p in (ca, cert, key)) and _still_valid(ca) and \
            _still_valid(cert):
        return ca, cert, key
    # Made in a folder of their own and moved in last, so that two makers at once do
    # not mix their files and a folder holding all three is always complete.
    work = tempfile.mkdtemp(prefix=".making-", dir=directory)
    try:
        # RSA rather than EC keys: Wine's certificate chain check rejects some valid
        # ECDSA signatures, which would make the Windows tests fail at random.
        rsa = ["-newkey", "rsa:2048", "-nodes"]
        days = str(VALID_DAYS)
        _openssl("req", "-x509", *rsa, "-keyout", "ca.key", "-out", "ca.pem",
                 "-days", days, "-subj", "/CN=Lumo test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=work)
        _openssl("req", "-new", *rsa, "-keyout", "server.key", "-out", "server.csr",
                 "-subj", "/CN=127.0.0.1", cwd=work)
        with open(os.path.join(work, "server.ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-days", days, "-extfile", "server.ext",
                 "-out", "server.pem", cwd=work)
        os.replace(os.path.join(work, "server.key"), key)
        os.replace(os.path.join(work, "server.pem"), cert)
        os.replace(os.path.join(work, "ca.pem"), ca)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return ca, cert, key


def test_certificates():
    """The set of this test run: the one in LUMO_TEST_CERTS when that is set (made
    there when missing), else one made once for this process. Returns (ca, cert, key)."""
    global _own_dir
    shared = os.environ.get("LUMO_TEST_CERTS")
    if shared:
        return make_certificates(shared)
    if _own_dir is None:
        _own_dir = tempfile.mkdtemp(prefix="lumo-test-certs-")
        atexit.register(shutil.rmtree, _own_dir, True)
    return make_certificates(_own_dir)


def main(argv):
    if len(argv) != 1:
        sys.exit("usage: testcerts.py DIR")
    try:
        make_certificates(argv[0])
    except subprocess.CalledProcessError as e:
        sys.exit("openssl failed: %s" % e.stderr.decode("utf-8", "replace"))
    print(argv[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

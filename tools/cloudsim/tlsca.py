"""Certificate authority and server certificates made with the openssl command line."""

import os
import shutil
import subprocess

DAYS = "30"


class CertError(RuntimeError):
    pass


def _openssl(*args, cwd):
    exe = shutil.which("openssl")
    if not exe:
        raise CertError("the openssl command is not installed")
    proc = subprocess.run([exe, *args], cwd=cwd, capture_output=True, text=True)
    if proc.returncode != 0:
        raise CertError("openssl %s failed: %s" % (args[0], proc.stderr.strip()))


def _ec_key_args():
    # EC keys are made in milliseconds; RSA would slow every test start.
    return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def _make_leaf(folder, name, ca_pem, ca_key, san, cn):
    key, csr, pem, ext = (name + ".key", name + ".csr", name + ".pem", name + ".ext")
    _openssl("req", *_ec_key_args(), "-keyout", key, "-out", csr, "-subj", "/CN=" + cn, cwd=folder)
    with open(os.path.join(folder, ext), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n")
        f.write("keyUsage=critical,digitalSignature,keyEncipherment\n")
        f.write("extendedKeyUsage=serverAuth\n")
        f.write("subjectAltName=%s\n" % san)
    _openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
             "-out", pem, "-days", DAYS, "-sha256", "-extfile", ext, cwd=folder)
    os.remove(os.path.join(folder, csr))
    os.remove(os.path.join(folder, ext))
    return os.path.join(folder, pem), os.path.join(folder, key)


def _make_ca(folder, name, cn):
    key, pem = name + ".key", name + ".pem"
    _openssl("req", "-x509", *_ec_key_args(), "-keyout", key, "-out", pem, "-days", DAYS,
             "-sha256", "-subj", "/CN=" + cn,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    return os.path.join(folder, pem), os.path.join(folder, key)


def generate(folder):
    """Makes a fresh CA and the certificates the simulator serves; returns their paths.

    server: localhost and 127.0.0.1, signed by the CA (what every service role uses);
    wrong_host: signed by the CA but for another host name;
    untrusted: localhost, signed by a second CA that no client is told about.
    """
    os.makedirs(folder, exist_ok=True)
    ca_pem, ca_key = _make_ca(folder, "ca", "Tamsorin simulator CA")
    server = _make_leaf(folder, "server", "ca.pem", "ca.key",
                        "DNS:localhost,IP:127.0.0.1", "localhost")
    wrong = _make_leaf(folder, "wrong_host", "ca.pem", "ca.key", "DNS:wrong.invalid",
                       "wrong.invalid")
    _make_ca(folder, "other_ca", "Unknown CA")
    untrusted = _make_leaf(folder, "untrusted", "other_ca.pem", "other_ca.key",
                           "DNS:localhost,IP:127.0.0.1", "localhost")
    for leftover in ("ca.srl", "other_ca.srl", "other_ca.key"):
        path = os.path.join(folder, leftover)
        if os.path.exists(path):
            os.remove(path)
    # Only the simulator needs the keys.
    for _, key in (server, wrong, untrusted):
        os.chmod(key, 0o600)
    os.chmod(ca_key, 0o600)
    return {
        "ca_file": ca_pem,
        "server": server,
        "wrong_host": wrong,
        "untrusted": untrusted,
    }

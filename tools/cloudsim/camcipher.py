"""The camera's Wi-Fi password cipher, through the openssl command line.

A password is kept in config.ini as 64 upper-case hex digits: AES-128-CBC, without padding, of
the 32-byte field holding the password's UTF-8 bytes followed by zero bytes. The key and IV are
the viewer's built-in ones (DefaultCameraKeys), so a viewer without a [camera] section in its
setup.ini reads what the simulator serves.

    PYTHONPATH=tools python3 -m cloudsim.camcipher PASSWORD...     prints the stored values
    PYTHONPATH=tools python3 -m cloudsim.camcipher -d HEX...       prints the passwords
"""

import shutil
import subprocess
import sys

KEY_HEX = "D402E7FED4EBC0FABDB39DFA93190130"
IV_HEX = "8ECC75AFF8331176BFF65A3C4091DAAD"
FIELD = 32


class CipherError(RuntimeError):
    pass


def _openssl(data, decrypt, key_hex, iv_hex):
    exe = shutil.which("openssl")
    if not exe:
        raise CipherError("the openssl command is not installed")
    args = [exe, "enc", "-aes-128-cbc", "-K", key_hex, "-iv", iv_hex, "-nopad"]
    if decrypt:
        args.append("-d")
    proc = subprocess.run(args, input=data, capture_output=True)
    if proc.returncode != 0:
        raise CipherError("openssl enc failed: %s" % proc.stderr.decode(errors="replace").strip())
    return proc.stdout


def encipher(password, key_hex=KEY_HEX, iv_hex=IV_HEX):
    """The stored value of a password: 64 upper-case hex digits ("" for no password)."""
    raw = password.encode("utf-8") if isinstance(password, str) else bytes(password)
    if not raw:
        return ""
    if len(raw) > FIELD:
        raise CipherError("a password holds at most %d bytes" % FIELD)
    return _openssl(raw.ljust(FIELD, b"\0"), False, key_hex, iv_hex).hex().upper()


def decipher_field(stored, key_hex=KEY_HEX, iv_hex=IV_HEX):
    """The whole 32-byte plain field of a stored value (upper- or lower-case digits)."""
    if len(stored) != 2 * FIELD:
        raise CipherError("a stored password is %d hex digits" % (2 * FIELD))
    try:
        data = bytes.fromhex(stored)
    except ValueError:
        raise CipherError("a stored password is hex digits only") from None
    return _openssl(data, True, key_hex, iv_hex)


def decipher(stored, key_hex=KEY_HEX, iv_hex=IV_HEX):
    """The password of a stored value: the field's bytes up to the first zero byte."""
    if stored == "":
        return ""
    field = decipher_field(stored, key_hex, iv_hex)
    return field.split(b"\0", 1)[0].decode("utf-8", errors="replace")


def main(argv):
    if argv and argv[0] == "-d":
        for value in argv[1:]:
            print(decipher(value))
    else:
        for value in argv:
            print(encipher(value))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

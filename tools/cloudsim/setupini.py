"""Writing the simulator's keys into a viewer's setup.ini without disturbing anything else."""

import codecs
import os
import re
import tempfile

_SECTION = re.compile(r"^\s*\[([^\]]*)\]\s*$")
_KEY = re.compile(r"^\s*([^=;#\s][^=]*?)\s*=")


def _decode(raw):
    for bom, enc in ((codecs.BOM_UTF8, "utf-8"), (codecs.BOM_UTF16_LE, "utf-16-le"),
                     (codecs.BOM_UTF16_BE, "utf-16-be")):
        if raw.startswith(bom):
            return raw[len(bom):].decode(enc), bom, enc
    return raw.decode("utf-8", errors="surrogateescape"), b"", "utf-8"


def _encode(text, bom, enc):
    errors = "surrogateescape" if enc == "utf-8" else "strict"
    return bom + text.encode(enc, errors=errors)


def merge_text(text, section, values):
    """Sets each key of `values` in `section`; keeps every other line, comment and order."""
    newline = "\r\n" if "\r\n" in text else "\n"
    lines = text.splitlines()
    remaining = dict(values)
    out = []
    current = None
    section_end = None  # index in out after the last line of the target section
    for line in lines:
        m = _SECTION.match(line)
        if m:
            if current is not None and current.lower() == section.lower():
                section_end = len(out)
            current = m.group(1).strip()
            out.append(line)
            continue
        if current is not None and current.lower() == section.lower():
            k = _KEY.match(line)
            if k:
                key = k.group(1)
                match = next((x for x in remaining if x.lower() == key.lower()), None)
                if match is not None:
                    out.append("%s=%s" % (key, remaining.pop(match)))
                    continue
                if any(x.lower() == key.lower() for x in values):
                    continue  # a second copy of a key we already set
        out.append(line)
    if current is not None and current.lower() == section.lower():
        section_end = len(out)
    if section_end is not None:
        # New keys go after the section's last key, not after the blank lines that follow it.
        while section_end > 0 and not out[section_end - 1].strip():
            section_end -= 1
    if remaining:
        added = ["%s=%s" % kv for kv in remaining.items()]
        if section_end is None:
            if out and out[-1].strip():
                out.append("")
            out.append("[%s]" % section)
            out.extend(added)
        else:
            out[section_end:section_end] = added
    return newline.join(out) + newline


def merge_file(path, section, values):
    """Merges into the file at `path` (created when missing), keeping its encoding."""
    if os.path.exists(path):
        with open(path, "rb") as f:
            text, bom, enc = _decode(f.read())
    else:
        text, bom, enc = "", b"", "utf-8"
    data = _encode(merge_text(text, section, values), bom, enc)
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".setup-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def read_section(path, section):
    with open(path, "rb") as f:
        text = _decode(f.read())[0]
    values, current = {}, None
    for line in text.splitlines():
        m = _SECTION.match(line)
        if m:
            current = m.group(1).strip()
        elif current is not None and current.lower() == section.lower() and "=" in line:
            k, v = line.split("=", 1)
            values[k.strip()] = v.strip()
    return values

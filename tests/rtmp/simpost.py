"""One request to the simulator; prints the reply body ("HTTP <status> <body>" when not 2xx).
   python3 simpost.py METHOD URL CA_FILE [BODY [CONTENT_TYPE]]"""
import ssl
import sys
import urllib.error
import urllib.request

method, url, ca = sys.argv[1], sys.argv[2], sys.argv[3]
body = sys.argv[4].encode() if len(sys.argv) > 4 else None
ctype = sys.argv[5] if len(sys.argv) > 5 else "application/x-www-form-urlencoded"
req = urllib.request.Request(url, data=body, method=method,
                             headers={"Content-Type": ctype} if body else {})
ctx = ssl.create_default_context(cafile=ca) if url.startswith("https:") else None
try:
    with urllib.request.urlopen(req, context=ctx, timeout=20) as r:
        sys.stdout.write(r.read().decode())
except urllib.error.HTTPError as e:
    sys.stdout.write("HTTP %d %s" % (e.code, e.read().decode()))

"""A one-file https server that sends the start of its file at once and the rest slowly.

    PYTHONPATH=tools python3 trickle_https.py --file F --state DIR --fast BYTES --rate BPS
        [--watch-pid PID]

Prints "ready <port> <ca file>" once listening; every GET gets the whole file with its length.
The certificate comes from the simulator's certificate maker, for localhost.
"""

import argparse
import http.server
import os
import ssl
import sys
import threading
import time

from cloudsim import tlsca


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--file", required=True)
    p.add_argument("--state", required=True)
    p.add_argument("--fast", type=int, default=0)
    p.add_argument("--rate", type=int, default=100000)
    p.add_argument("--watch-pid", type=int)
    args = p.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    certs = tlsca.generate(args.state)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "video/mp4")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                self.wfile.write(data[:args.fast])
                self.wfile.flush()
                pos, step = args.fast, max(1, args.rate // 20)
                while pos < len(data):
                    self.wfile.write(data[pos:pos + step])
                    self.wfile.flush()
                    pos += step
                    time.sleep(0.05)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*certs["server"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    if args.watch_pid:
        def watch():
            while True:
                try:
                    os.kill(args.watch_pid, 0)
                except OSError:
                    os._exit(0)
                time.sleep(0.5)
        threading.Thread(target=watch, daemon=True).start()
    print("ready %d %s" % (server.server_address[1], certs["ca_file"]), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

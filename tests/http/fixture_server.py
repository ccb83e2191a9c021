#!/usr/bin/env python3
"""HTTPS server for the request engine's tests: replies nginx can't be told to give.

Prints "PORT <n>" once listening. Paths:
  /status/<code>        that status with a small JSON body
  /redirect             302 to /status/200
  /delay/<ms>           waits, then 200
  /stall-body           headers and 10 of 100 bytes, then silence
  /nolength/<n>         n bytes with neither Content-Length nor chunking, ended by closing
  /huge/<n>[?length=1]  n zero bytes sent as fast as the client takes them, ended by closing
                        (or announced with Content-Length): made as sent, never held whole
  /chunked/<name>       chunked bodies made of records (five, three, split, notrecords);
                        ?trailer=1 adds a trailer field
  /drop                 closes the connection without a reply
  /drop-mid             1000 of 100000 announced bytes, then closes
  /slow/<n>             n bytes, 4 KiB every 50 ms
"""
import argparse
import http.server
import json
import socket
import ssl
import sys
import time


def pattern(n):
    block = bytes(range(256))
    return (block * (n // 256 + 1))[:n]


CHUNKED = {
    "five": [b"5\r\nabcde\r\n0\r\n"],
    "three": [b"3\r\nabc\r\n", b"4\r\ndefg\r\n", b"2\r\nhi\r\n", b"0\r\n"],
    "split": [b"A\r\n01234", b"56789\r\n", b"0\r\n"],
    "notrecords": [b"<html>not records</html>\r\n", b"<p>still not</p>\r\n"],
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, code, body, content_type="application/json", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.route(body)

    def do_GET(self):
        self.route(b"")

    def route(self, body):
        parts = self.path.split("?")[0].strip("/").split("/")
        name, arg = parts[0], (parts[1] if len(parts) > 1 else "")
        if name == "status":
            self.reply(int(arg), json.dumps({"status": int(arg)}).encode())
        elif name == "redirect":
            self.reply(302, b"moved", "text/plain", [("Location", "/status/200")])
        elif name == "delay":
            time.sleep(int(arg) / 1000)
            self.reply(200, b"late")
        elif name == "stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(30)
        elif name == "nolength":
            data = pattern(int(arg))
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            for i in range(0, len(data), 3000):
                self.wfile.write(data[i:i + 3000])
                self.wfile.flush()
                time.sleep(0.01)
            self.close_connection = True
        elif name == "huge":
            size = int(arg)
            self.send_response(200)
            if "length=1" in self.path:
                self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            block = bytes(65536)
            sent = 0
            try:
                while sent < size:
                    piece = block[:min(len(block), size - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
            except (BrokenPipeError, ConnectionResetError, OSError):
                pass  # the client gave up, as it should
            self.close_connection = True
        elif name == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in CHUNKED[arg]:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
                time.sleep(0.15)
            # ?trailer=1 ends the body with a trailer field, as some servers do.
            trailer = b"X-Records: done\r\n" if "trailer=1" in self.path else b""
            self.wfile.write(b"0\r\n" + trailer + b"\r\n")
        elif name == "drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif name == "drop-mid":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(pattern(1000))
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif name == "slow":
            data = pattern(int(arg))
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                for i in range(0, len(data), 4096):
                    self.wfile.write(data[i:i + 4096])
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        else:
            self.reply(404, b"{}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

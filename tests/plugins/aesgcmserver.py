#!/usr/bin/python3
"""Loopback HTTPS file server for the encrypted file link tests.

Usage: aesgcmserver.py CERT KEY FOLDER
Prints "port N" once listening, then one "get PATH" line per request.
Serves the files of FOLDER; stops when its input closes.
"""
import http.server
import os
import ssl
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print("get " + self.path, flush=True)
        name = os.path.basename(self.path.split("?")[0])
        path = os.path.join(FOLDER, name)
        if not name or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


CERT, KEY, FOLDER = sys.argv[1:4]
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print("port %d" % server.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()

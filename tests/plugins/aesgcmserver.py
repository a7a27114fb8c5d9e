#!/usr/bin/python3
"""Loopback HTTPS file server for the encrypted file link tests.

Usage: aesgcmserver.py CERTS FOLDER
Makes a test CA (CERTS/ca.pem) and a certificate for 127.0.0.1 signed by it with
openssl, unless CERTS has them. Prints "port N" once listening, then one "get PATH" or
"put PATH" line per request. Serves the files of FOLDER and keeps what is PUT there under
the last segment of its path, as an upload service does; stops when its input closes.
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading


def make_certificates(folder):
    if os.path.exists(os.path.join(folder, "server.pem")):
        return
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    for args in (["req", "-x509"] + ec + ["-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                  "-subj", "/CN=Kivora test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                 ["req"] + ec + ["-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"],
                 ["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                  "-out", "server.pem", "-days", "2", "-extfile", "server.ext"]):
        subprocess.run(["openssl"] + args, cwd=folder, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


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

    def do_PUT(self):
        print("put " + self.path, flush=True)
        name = os.path.basename(self.path.split("?")[0])
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        if not name or name.startswith(".") or len(data) != length:
            self.send_error(400)
            return
        with open(os.path.join(FOLDER, name), "wb") as f:
            f.write(data)
        self.send_response(201)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


CERTS, FOLDER = sys.argv[1:3]
make_certificates(CERTS)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(CERTS, "server.pem"), os.path.join(CERTS, "server.key"))
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print("port %d" % server.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()

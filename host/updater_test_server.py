#!/usr/bin/env python3
"""An HTTPS server for the updater's tests, on 127.0.0.1 only.

Serves the files of FOLDER under a certificate made for this run (written to
FOLDER/ca.pem, the one authority the tests trust), prints its port on the
first line of standard output and runs until it is killed. The first path
segment may ask for a misbehaviour:

  /slow/NAME           the file in small pieces, 60 ms apart
  /nolength/NAME       the file without a Content-Length (ends with the connection)
  /truncate/NAME       a Content-Length for the whole file, but only half of it
  /redirect/NAME       a redirect to /NAME on this server
  /redirect-http/NAME  a redirect to /NAME over plain HTTP

Every request path is appended to FOLDER/requests.log.
"""
import http.server
import os
import socketserver
import ssl
import subprocess
import sys
import time

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        parts = self.path.lstrip("/").split("/", 1)
        mode, name = (parts[0], parts[1]) if len(parts) == 2 else ("", parts[0])
        port = self.server.server_address[1]
        if mode in ("redirect", "redirect-http"):
            scheme = "https" if mode == "redirect" else "http"
            self.send_response(302)
            self.send_header("Location", f"{scheme}://127.0.0.1:{port}/{name}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = os.path.join(FOLDER, os.path.basename(name))
        if not name or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "nolength":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "truncate":
            self.wfile.write(body[: len(body) // 2])
        elif mode == "slow":
            for at in range(0, len(body), 16384):
                self.wfile.write(body[at : at + 16384])
                self.wfile.flush()
                time.sleep(0.06)
        else:
            self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that stop reading (a download over its size bound) are expected.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


def main():
    cert = os.path.join(FOLDER, "ca.pem")
    key = os.path.join(FOLDER, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


main()

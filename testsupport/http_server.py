#!/usr/bin/env python3
"""A small HTTP server for tests, serving the files of one folder.

    http_server.py FOLDER

Listens on 127.0.0.1 at a free port and prints the port on the first line of
standard output. For a GET of PATH:

  /hop/N/REST         302 to /hop/N-1/REST, or to /REST when N is 1
  FOLDER/PATH.location holding an address: 302 to it
  FOLDER/PATH.status  holding a number: that status with an empty body
  FOLDER/PATH         200 with the file; with FOLDER/PATH.nolength beside it
                      the length is not sent and the connection closes at
                      the end of the body; with FOLDER/PATH.cut holding a
                      number N beside it, the whole length is sent but the
                      connection closes after the first N bytes of the body
  anything else       404

The target of every request line (an absolute URL when the client treats
this server as a proxy) is appended to FOLDER/requests.log. The answers are
looked up afresh for every request, so a test may change the folder between
requests.
"""
import os
import re
import shutil
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.abspath(sys.argv[1])
LOG_LOCK = threading.Lock()
HOP = re.compile(r"^/hop/(\d+)(/.*)$")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with LOG_LOCK, open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        path = urllib.parse.urlsplit(self.path).path
        hop = HOP.match(path)
        if hop:
            n = int(hop.group(1))
            target = hop.group(2) if n <= 1 else "/hop/%d%s" % (n - 1, hop.group(2))
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        local = os.path.join(ROOT, urllib.parse.unquote(path).lstrip("/"))
        if os.path.isfile(local + ".location"):
            with open(local + ".location") as f:
                self.send_response(302)
                self.send_header("Location", f.read().strip())
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if os.path.isfile(local + ".status"):
            with open(local + ".status") as f:
                self.send_response(int(f.read().strip()))
            self.end_headers()
            return
        if not os.path.isfile(local):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        if not os.path.exists(local + ".nolength"):
            self.send_header("Content-Length", str(os.path.getsize(local)))
        self.end_headers()
        cut = None
        if os.path.isfile(local + ".cut"):
            with open(local + ".cut") as f:
                cut = int(f.read().strip())
        try:
            with open(local, "rb") as f:
                if cut is None:
                    shutil.copyfileobj(f, self.wfile, 65536)
                else:
                    self.wfile.write(f.read(cut))
                    self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

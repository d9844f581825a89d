#!/usr/bin/python3
"""A web server for the online-book tests, on 127.0.0.1 and a free port.

    book_server.py ROOT PORTFILE LOGFILE MODE

Serves the files below ROOT; writes its port to PORTFILE once it listens and
each request's path, one a line, to LOGFILE.  MODE changes the answers:
  ok          files as they are
  busy:N      the first N requests get 503, then files as they are
  redirect    every request gets 302 to /elsewhere
  truncated   the image is cut short of its Content-Length
  notjpeg     the image's bytes are replaced by text
Ends by itself after 120 seconds.
"""
import http.server
import os
import sys
import threading

root, port_file, log_file, mode = sys.argv[1:5]
count = 0
lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        global count
        with lock:
            count += 1
            number = count
            with open(log_file, "a") as log:
                log.write(self.path + "\n")
        if mode.startswith("busy:") and number <= int(mode[5:]):
            self.send_error(503)
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "/elsewhere")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.endswith(".jpg") and mode in ("truncated", "notjpeg"):
            path = self.translate_path(self.path)
            with open(path, "rb") as f:
                data = f.read()
            body = data if mode == "truncated" else b"this is no image" * 8
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.send_header("Content-Length", str(len(body) + (100 if mode == "truncated" else 0)))
            self.end_headers()
            self.wfile.write(body if mode == "notjpeg" else body[: len(body) // 2])
            return
        super().do_GET()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
threading.Timer(120, server.shutdown).start()
server.serve_forever()

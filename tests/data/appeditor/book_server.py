#!/usr/bin/python3
"""A web server for the online-book tests, on 127.0.0.1 and a free port.

    book_server.py ROOT PORTFILE LOGFILE MODE

Serves the files below ROOT; writes its port to PORTFILE once it listens and
each request's path, one a line, to LOGFILE.  MODE changes the answers:
  ok          files as they are
  busy:N      the first N requests get 503, then files as they are
  late503     every request gets 503, two seconds late
  redirect    every request gets 302 to /elsewhere
  truncated   the image is cut short of its Content-Length
  notjpeg     the image's bytes are replaced by text
  hugejpeg    the image is a JPEG header that declares 60,000 x 60,000 pixels
  talljpeg    the same, declaring 100 pixels wide and 60,000 high
  entities    the description declares an entity of 4 MiB and uses it 90 times
  trickle     every answer is a 200 header, then one byte a second
  endless     every answer is a 200 header without a length, then bytes
              as fast as they go, for two minutes
Ends by itself after 120 seconds.
"""
import http.server
import os
import sys
import struct
import threading
import time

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
        if mode == "late503":
            time.sleep(2)
            self.send_error(503)
            return
        if mode.startswith("busy:") and number <= int(mode[5:]):
            self.send_error(503)
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "/elsewhere")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if mode == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                for _ in range(120):
                    self.wfile.write(b"<")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            return
        if mode == "endless":
            self.send_response(200)
            self.end_headers()
            chunk = b"x" * 65536
            end = time.monotonic() + 120
            try:
                while time.monotonic() < end:
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        if self.path.endswith(".jpg") and mode in ("hugejpeg", "talljpeg"):
            # Start of image, then a baseline frame header of 60,000 lines
            # of 60,000 (or 100) pixels in three components; nothing else.
            width = 60000 if mode == "hugejpeg" else 100
            body = b"\xff\xd8\xff\xc0" + struct.pack(">HBHHB", 17, 8, 60000, width, 3)
            body += b"\x01\x22\x00\x02\x11\x01\x03\x11\x01"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path.endswith("bookinfo.xml") and mode == "entities":
            body = (b'<?xml version="1.0"?>\n<!DOCTYPE bookinfo [\n<!ENTITY e "' + b"x" * (4 << 20) +
                    b'">\n]>\n<bookinfo title="' + b"&e;" * 90 + b'"/>\n')
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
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

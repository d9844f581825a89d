# A loopback FTP server for the tests: pyftpdlib on 127.0.0.1, a port the
# system chooses (written to a file once the server listens), one user with
# full rights on one folder, and a few ways to misbehave.
#
#   ftp_server.py ROOT USER PASSWORD PORTFILE COMMANDLOG MODE
#
# MODE: normal | fail-after-store (451 after the data of STOR) |
#       refuse-store (550 to STOR) | nlst-550 (550 to NLST) |
#       stall (greets and logs in, then answers nothing) |
#       silent (accepts connections and never greets)
# COMMANDLOG receives every command the server reads, one a line, the
# argument of PASS masked, so a test can tell what reached the server.
import ctypes
import logging
import os
import socket
import sys
import time

import pyftpdlib.handlers

# In 1.5.7 the debug hook raises on PASV after STOR.
pyftpdlib.handlers.debug = lambda *a, **k: None

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

# The server dies with the test that started it: a crashed test must not
# leave it holding the test's output open (CTest would wait for it).
ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL
if os.getppid() == 1:
    sys.exit(1)

logging.basicConfig(level=logging.WARNING)

root, user, password, port_file, command_log, mode = sys.argv[1:7]


def write_port(port):
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, port_file)


if mode == "silent":
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    write_port(listener.getsockname()[1])
    held = []
    deadline = time.time() + 600
    listener.settimeout(1)
    while time.time() < deadline:
        try:
            conn, _ = listener.accept()
            held.append(conn)
        except socket.timeout:
            pass
    sys.exit(0)


class TestDTPHandler(DTPHandler):
    def close(self):
        if (mode == "fail-after-store" and self.receive and self._resp
                and self._resp[0].startswith("226")):
            self._resp = ("451 Local error in processing.", self._resp[1])
        DTPHandler.close(self)


class TestHandler(FTPHandler):
    dtp_handler = TestDTPHandler

    def pre_process_command(self, line, cmd, arg):
        shown = "PASS ****" if cmd == "PASS" else line
        with open(command_log, "a", encoding="utf-8", errors="replace") as f:
            f.write(shown + "\n")
        if mode == "stall" and cmd not in ("USER", "PASS"):
            return
        if mode == "refuse-store" and cmd == "STOR":
            self.respond("550 Not allowed here.")
            return
        if mode == "nlst-550" and cmd == "NLST":
            self.respond("550 No files found.")
            return
        FTPHandler.pre_process_command(self, line, cmd, arg)


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
TestHandler.authorizer = authorizer
TestHandler.passive_ports = None
if mode == "masquerade":
    # The passive replies name a documentation address (RFC 5737), where
    # no server is: a client that follows them gets nowhere.
    TestHandler.masquerade_address = "192.0.2.1"
TestHandler.timeout = 60

server = FTPServer(("127.0.0.1", 0), TestHandler)
write_port(server.socket.getsockname()[1])
# Bounded: a test that forgets its server does not leave it running.
deadline = time.time() + 600
while time.time() < deadline:
    server.serve_forever(timeout=0.5, blocking=False, handle_exit=False)
server.close_all()

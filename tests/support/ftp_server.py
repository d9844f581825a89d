# A loopback FTP server for the tests: pyftpdlib on 127.0.0.1, a port the
# system chooses (written to a file once the server listens), one user with
# full rights on one folder, and a few ways to misbehave.
#
#   ftp_server.py ROOT USER PASSWORD PORTFILE COMMANDLOG MODE
#
# MODE: normal | fail-after-store (451 after the data of STOR) |
#       refuse-store (550 to STOR) | nlst-550 (550 to NLST) |
#       cut-store (the server dies once 256 KiB of a STOR have come: the
#       part stays on disk, nothing answers any more, as when it is killed) |
#       abort-store (the data connection of a STOR is closed with a 426
#       once 256 KiB have come; the server goes on answering) |
#       refuse-rename (550 to RNFR) |
#       stall (greets and logs in, then answers nothing) |
#       silent (accepts connections and never greets) |
#       hang-up, reset (accepts each connection and closes it at once,
#       before any greeting: with a FIN, or with a reset, as a gateway
#       that took the connection for a host it cannot reach may) |
#       die-after-store (the server dies once the data of a STOR has all
#       come, before its reply: the file stays whole under its name) |
#       unanswered (never completes a connection: its queue is full, so
#       the system drops what comes, as a host behind a firewall does) |
#       trickle-greeting, trickle-pass, trickle-list, trickle-store (one
#       step never ends: the greeting, the reply to PASS, the NLST listing
#       or the reply after the STOR data comes one piece at a time, each
#       well inside the client's wait for a read, so only a bound on the
#       whole step ends it) |
#       store-unread (takes the STOR data connection and never reads it) |
#       preliminary (120 before the 220 greeting, and a 110 before the
#       final reply of each transfer: RFC 959 replies a client waits
#       through) | trickle-120 (a 120 reply a line at a time, never a 220) |
#       busy (421 to every connection) |
#       echo-pass (530 to PASS with the password, control characters and a
#       long tail in its text, as a careless server may send) |
#       raw-names (names go out as the file system holds them, bytes that
#       are not UTF-8 included, where pyftpdlib sends "?" for each, and
#       "[NUL]" in a name as a NUL byte) |
#       late-list-reply (the reply that ends an NLST transfer comes
#       LATE_REPLY seconds after the listing, later than a client of a one
#       second time-out waits; the server answers the commands after it
#       at once)
# Modes joined by "+" act together (nlst-550+die-after-store).
# COMMANDLOG receives every command the server reads, one a line, the
# argument of PASS masked, so a test can tell what reached the server.
import ctypes
import logging
import os
import socket
import struct
import sys
import threading
import time

import pyftpdlib.handlers

# In 1.5.7 the debug hook raises on PASV after STOR.
pyftpdlib.handlers.debug = lambda *a, **k: None

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

# The server dies with the test that started it: a crashed test must not
# leave it holding the test's output open (CTest would wait for it).
ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL
if os.getppid() == 1:
    sys.exit(1)

logging.basicConfig(level=logging.WARNING)

root, user, password, port_file, command_log, mode = sys.argv[1:7]
modes = set(mode.split("+"))


def write_port(port):
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, port_file)


def accept_for_a_while(take):
    """Listens on a port of 127.0.0.1 for ten minutes at most and hands each
    connection to take."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    write_port(listener.getsockname()[1])
    deadline = time.time() + 600
    listener.settimeout(1)
    while time.time() < deadline:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        take(conn)
    sys.exit(0)


if mode == "silent":
    held = []
    accept_for_a_while(held.append)


if mode in ("hang-up", "reset"):
    def hang_up(conn):
        if mode == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
    accept_for_a_while(hang_up)


if mode == "unanswered":
    # A queue of no places, filled by this script's own connections, which
    # it never takes: a further connection is left without an answer.
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    held = []
    for _ in range(3):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        held.append(filler)
    write_port(listener.getsockname()[1])
    time.sleep(600)
    sys.exit(0)


# A trickle is one piece every TRICKLE_PAUSE seconds, for as long as the
# server lives: far longer than any test waits.
TRICKLE_PAUSE = 0.2


def trickle(conn, first):
    conn.sendall(first)
    while True:
        time.sleep(TRICKLE_PAUSE)
        conn.sendall(b"x")


def serve_trickle(conn):
    # Just enough FTP for one listing or one upload; the step named by the
    # mode never ends.
    step = mode.split("-", 1)[1]
    data_listener = None
    try:
        if step == "greeting":
            trickle(conn, b"220-Welcome\r\n")
        if step == "120":
            while True:
                conn.sendall(b"120 Service ready in 1 minute.\r\n")
                time.sleep(TRICKLE_PAUSE)
        conn.sendall(b"220 Ready.\r\n")
        for raw in conn.makefile("rb"):
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            cmd = line.split(" ", 1)[0].upper()
            with open(command_log, "a", encoding="utf-8") as f:
                f.write(("PASS ****" if cmd == "PASS" else line) + "\n")
            if cmd == "USER":
                conn.sendall(b"331 Password required.\r\n")
            elif cmd == "PASS":
                if step == "pass":
                    trickle(conn, b"230-Logged in.\r\n")
                conn.sendall(b"230 Logged in.\r\n")
            elif cmd in ("CWD", "TYPE"):
                conn.sendall(b"200 OK.\r\n")
            elif cmd == "PASV":
                data_listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                if step == "unread":
                    # A small window: what the client sends waits in its
                    # own buffers, not in a large one of this end.
                    data_listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                data_listener.bind(("127.0.0.1", 0))
                data_listener.listen(1)
                port = data_listener.getsockname()[1]
                conn.sendall(("227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n"
                              % (port // 256, port % 256)).encode())
            elif cmd in ("NLST", "STOR") and data_listener:
                conn.sendall(b"150 Opening data connection.\r\n")
                data, _ = data_listener.accept()
                if cmd == "NLST":
                    if step == "list":
                        trickle(data, b"books\r\n")
                else:
                    if step == "unread":
                        time.sleep(600)
                    while data.recv(65536):
                        pass
                data.close()
                if cmd == "STOR" and step == "store":
                    trickle(conn, b"226-Transfer complete.\r\n")
                conn.sendall(b"226 Done.\r\n")
            elif cmd == "QUIT":
                conn.sendall(b"221 Bye.\r\n")
                break
            else:
                conn.sendall(b"502 Not here.\r\n")
    except OSError:
        pass  # the client gave up: that is the point
    finally:
        conn.close()


if mode.startswith("trickle-") or mode == "store-unread":
    accept_for_a_while(
        lambda conn: threading.Thread(target=serve_trickle, args=(conn,), daemon=True).start())


# Where cut-store and abort-store break off a STOR.
CUT_AFTER = 256 * 1024
# How late late-list-reply answers a listing.
LATE_REPLY = 1.5


class TestDTPHandler(DTPHandler):
    def handle_read(self):
        DTPHandler.handle_read(self)
        if (mode in ("cut-store", "abort-store") and self.receive
                and self.tot_bytes_received >= CUT_AFTER and not self._closed):
            if mode == "cut-store":
                self.file_obj.flush()
                os.kill(os.getpid(), 9)
            self._resp = ("426 Connection closed; transfer aborted.", lambda *a: None)
            self.close()

    # The base class reads through this alias of its own handle_read.
    handle_read_event = handle_read

    def close(self):
        if ("late-list-reply" in modes and not self.receive and self._resp
                and not self._closed and getattr(self, "cmd", None) == "NLST"):
            resp, channel = self._resp, self.cmd_channel
            self._resp = None
            self.ioloop.call_later(LATE_REPLY, lambda: channel.respond(resp[0], logfun=resp[1]))
        if ("die-after-store" in modes and self.receive and self._resp
                and self._resp[0].startswith("226")):
            self.file_obj.flush()
            os.kill(os.getpid(), 9)
        if (mode == "fail-after-store" and self.receive and self._resp
                and self._resp[0].startswith("226")):
            self._resp = ("451 Local error in processing.", self._resp[1])
        if mode == "preliminary" and self._resp and not self._closed:
            self.cmd_channel.push("110 Restart marker reply.\r\n")
        DTPHandler.close(self)


class TestHandler(FTPHandler):
    dtp_handler = TestDTPHandler

    def handle(self):
        if mode == "busy":
            self.handle_max_cons_per_ip()
        elif mode == "preliminary":
            # The greeting comes apart from the 120, as a server that is
            # still starting up sends it.
            self.push("120 Service ready in 1 minute.\r\n")
            self.ioloop.call_later(0.3, FTPHandler.handle, self)
        else:
            FTPHandler.handle(self)

    def pre_process_command(self, line, cmd, arg):
        shown = "PASS ****" if cmd == "PASS" else line
        with open(command_log, "a", encoding="utf-8", errors="replace") as f:
            f.write(shown + "\n")
        if mode == "stall" and cmd not in ("USER", "PASS"):
            return
        if mode == "refuse-store" and cmd == "STOR":
            self.respond("550 Not allowed here.")
            return
        if mode == "echo-pass" and cmd == "PASS":
            self.respond("530 Login incorrect for %s\x1b[2J\x07 %s" % (arg, "x" * 5000))
            return
        if mode == "slow-nlst" and cmd == "NLST" and not getattr(self, "_held", False):
            # The listing comes two seconds late: a client's window can act
            # while it is still under way.
            def answer():
                self._held = True
                self.pre_process_command(line, cmd, arg)
                self._held = False
            self.ioloop.call_later(2.0, answer)
            return
        if mode == "refuse-rename" and cmd == "RNFR":
            self.respond("550 Renaming is not allowed here.")
            return
        if "nlst-550" in modes and cmd == "NLST":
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
if mode == "raw-names":
    # A name that is not UTF-8 comes back from os.listdir with its odd bytes
    # as surrogates; this encodes them as the bytes they were.
    TestHandler.unicode_errors = "surrogateescape"

    class RawNamesFS(AbstractedFS):
        # "[NUL]" in a name goes out as the one byte no file's name can hold.
        def listdir(self, path):
            return [name.replace("[NUL]", "\0") for name in AbstractedFS.listdir(self, path)]

    TestHandler.abstracted_fs = RawNamesFS

server = FTPServer(("127.0.0.1", 0), TestHandler)
write_port(server.socket.getsockname()[1])
# Bounded: a test that forgets its server does not leave it running.
deadline = time.time() + 600
while time.time() < deadline:
    server.serve_forever(timeout=0.5, blocking=False, handle_exit=False)
server.close_all()

#!/usr/bin/python3
"""A web server for tests: serves a directory under a URL prefix on 127.0.0.1,
with fault modes for the answers a client must survive.

Prints the port it listens on as the first line of standard output, then
serves until it is terminated.

  --port N          port to listen on; 0 (the default) picks a free one
  --root DIR        directory to serve (default: the current directory)
  --prefix /patch   URL prefix mapped onto DIR (default: none, DIR is "/")
  --fault PATH=MODE answer the URL path PATH with fault MODE (repeatable)
  --request-log F   append "METHOD<TAB>PATH<TAB>USER-AGENT" per request to F,
                    and "<TAB>RANGE" when the request has a Range field

Every path /fault/MODE/ANYTHING answers with fault MODE as well. Modes:
  not-found   404 with a 120-byte page and Content-Length 120
  chunked     200, chunked, no Content-Length, 500 bytes of body
  drop        Content-Length 500, 300 bytes, then the connection is closed
  bad-length  Content-Length "abc", 500 bytes, then the connection is closed
  empty       200, Content-Length 0, no body
  server-error  503 with a short page, on every request
  silent      no answer at all: the request is read, then the connection
              stays open without a byte until the client closes it (or
              300 s pass), as a server stuck before its headers does
The 500-byte bodies are BODY below: the alphabet repeated. These modes
serve the real file at PATH instead:
  drip        the right Content-Length, then one byte a second
  hold-open   the whole body, then the connection stays open (HTTP/1.1)
  cut-once    the first request gets half the body, then the connection
              closes; later ones are served normally
  error-once  the first request gets 503; later ones are served normally
Real files honour "Range: bytes=N-" with 206 and Content-Range.
"""

import argparse
import http.server
import os
import posixpath
import sys
import threading
import time
import urllib.parse

from http_serving import QuietHandler, append_log, serve

BODY = (b"abcdefghijklmnopqrstuvwxyz" * 20)[:500]
NOT_FOUND_PAGE = (b"<html><body><h1>404 Not Found</h1></body></html>\n" + b"." * 120)[:119] + b"\n"
MODES = ("not-found", "chunked", "drop", "bad-length", "empty", "server-error", "silent")
FILE_MODES = ("drip", "hold-open", "cut-once", "error-once")


class Handler(QuietHandler, http.server.SimpleHTTPRequestHandler):
    # Set by main().
    prefix = ""
    faults = {}
    request_log = None
    once_lock = threading.Lock()  # guards served_once
    served_once = set()  # paths whose one-time fault was given

    def do_GET(self):
        self._record()
        mode = self._fault_mode()
        if mode in MODES:
            self._answer_fault(mode)
            return
        if not self._under_prefix():
            self.send_error(404)
            return
        self._serve_file(mode)

    def _serve_file(self, mode):
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as source:
            data_size = os.fstat(source.fileno()).st_size
            once = mode in ("cut-once", "error-once") and self.path not in self.served_once
            if once:
                with self.once_lock:
                    self.served_once.add(self.path)
            if mode == "error-once" and once:
                self._answer_fault("server-error")
                return
            first = 0
            ranged = self.headers.get("Range", "")
            if ranged.startswith("bytes=") and ranged.endswith("-"):
                try:
                    first = int(ranged[6:-1])
                except ValueError:
                    first = 0
            if first > data_size:
                self.send_error(416)
                return
            if mode == "hold-open":
                self.protocol_version = "HTTP/1.1"
            self.send_response(206 if first else 200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(data_size - first))
            if first:
                self.send_header("Content-Range",
                                 "bytes %d-%d/%d" % (first, data_size - 1, data_size))
            self.end_headers()
            source.seek(first)
            try:
                if mode == "drip":
                    while True:
                        byte = source.read(1)
                        if not byte:
                            break
                        self.wfile.write(byte)
                        self.wfile.flush()
                        time.sleep(1)
                elif mode == "cut-once" and once:
                    self.wfile.write(source.read((data_size - first) // 2))
                    self.wfile.flush()
                    self.close_connection = True
                else:
                    self.connection.sendfile(source, first)
                if mode == "hold-open":
                    self.wfile.flush()
                    time.sleep(120)
                    self.close_connection = True
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

    def do_HEAD(self):
        self._record()
        if not self._under_prefix():
            self.send_error(404)
            return
        super().do_HEAD()

    def _under_prefix(self):
        path = urllib.parse.urlsplit(self.path).path
        return not self.prefix or path.startswith(self.prefix + "/")

    def _record(self):
        if not self.request_log:
            return
        agent = self.headers.get("User-Agent", "")
        ranged = self.headers.get("Range")
        line = "%s\t%s\t%s" % (self.command, self.path, agent)
        append_log(self.request_log, line + ("\t" + ranged if ranged else ""))

    def _fault_mode(self):
        path = urllib.parse.urlsplit(self.path).path
        if path in self.faults:
            return self.faults[path]
        parts = path.split("/")
        if len(parts) >= 3 and parts[1] == "fault" and parts[2] in MODES:
            return parts[2]
        return None

    def _answer_fault(self, mode):
        if mode == "not-found":
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(NOT_FOUND_PAGE)))
            self.end_headers()
            self.wfile.write(NOT_FOUND_PAGE)
        elif mode == "chunked":
            self.protocol_version = "HTTP/1.1"
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for start in range(0, len(BODY), 128):
                piece = BODY[start:start + 128]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif mode == "drop":
            self.send_response(200)
            self.send_header("Content-Length", str(len(BODY)))
            self.end_headers()
            self.wfile.write(BODY[:300])
            self.wfile.flush()
        elif mode == "bad-length":
            self.send_response(200)
            self.send_header("Content-Length", "abc")
            self.end_headers()
            self.wfile.write(BODY)
        elif mode == "empty":
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif mode == "silent":
            self.connection.settimeout(300)
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass
        elif mode == "server-error":
            page = b"<html><body>busy</body></html>\n"
            self.send_response(503)
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
        self.close_connection = True

    def translate_path(self, path):
        # URLs under the prefix map into the root (do_GET refuses the rest).
        path = urllib.parse.urlsplit(path).path
        if self.prefix and path.startswith(self.prefix + "/"):
            path = path[len(self.prefix):]
        path = posixpath.normpath(urllib.parse.unquote(path))
        result = self.directory
        for word in path.split("/"):
            if word and word not in (os.curdir, os.pardir):
                result = os.path.join(result, word)
        return result

    def copyfile(self, source, outputfile):
        # sendfile keeps the server out of the way of the client it measures.
        try:
            self.connection.sendfile(source)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", default=".")
    parser.add_argument("--prefix", default="")
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--request-log")
    args = parser.parse_args()

    faults = {}
    for item in args.fault:
        path, _, mode = item.rpartition("=")
        if not path or mode not in MODES + FILE_MODES:
            parser.error("--fault wants PATH=MODE with MODE one of " +
                         ", ".join(MODES + FILE_MODES))
        faults[path] = mode
    Handler.prefix = args.prefix.rstrip("/")
    Handler.faults = faults
    Handler.request_log = args.request_log
    root = os.path.abspath(args.root)

    def make_handler(*handler_args, **handler_kwargs):
        return Handler(*handler_args, directory=root, **handler_kwargs)

    return serve(args.port, make_handler)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The local operator: the web and FTP servers a client build talks to.

Serves WEBDIR over HTTP at /patch/NAME (the gate file, the notices, the patch
list) and FTPDIR over anonymous FTP as /pub/corvanth/QelPatch (the patch
files), both on 127.0.0.1 only. With --mirror DIR it also serves DIR over
HTTP at /mirror/NAME on its own port, an HTTP mirror of the patch files (name
http://127.0.0.1:PORT/mirror in WEBDIR/mirrors.txt for clients to use it).
Prints one "ready" line when all listen and runs until it receives SIGTERM or
SIGINT.

Run it with Debian's /usr/bin/python3, which has pyftpdlib.
"""

import argparse
import http.server
import os
import re
import shutil
import signal
import sys
import tempfile
import threading
import urllib.parse

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

WEB_PREFIX = "/patch/"
STORE_PATH = re.compile(r"entries/([0-9a-f]{2})/\1[0-9a-f]{62}")
MIRROR_PREFIX = "/mirror/"
FTP_PATCH_DIR = ("pub", "corvanth", "QelPatch")


def make_web_handler(web_dir, prefix=WEB_PREFIX, label="web"):
    class WebHandler(http.server.SimpleHTTPRequestHandler):
        def file_name(self):
            path = self.path.split("?", 1)[0].split("#", 1)[0]
            if not path.startswith(prefix):
                return None
            name = urllib.parse.unquote(path[len(prefix):])
            # The entry store's files, entries/ab/<64 hex digits>, are the
            # one subtree served.
            if STORE_PATH.fullmatch(name):
                return name
            # Plain file names only: nothing outside WEBDIR is reachable.
            if not name or "/" in name or "\0" in name or name in (".", ".."):
                return None
            return name

        def send_head(self):
            name = self.file_name()
            if name is None or not os.path.isfile(os.path.join(web_dir, name)):
                self.send_error(404, "File not found")
                return None
            return super().send_head()

        def translate_path(self, path):
            return os.path.join(web_dir, self.file_name() or "")

        def list_directory(self, path):
            self.send_error(404, "File not found")
            return None

        def end_headers(self):
            self.send_header("Cache-Control", "no-cache, no-store")
            super().end_headers()

        def log_message(self, fmt, *args):
            if not self.server.quiet:
                sys.stderr.write("%s: %s\n" % (label, fmt % args))

    return WebHandler


def make_ftp_handler(root, ftp_dir):
    ftp_real = os.path.realpath(ftp_dir)

    class PatchFS(AbstractedFS):
        # The patch directory is a link out of the skeleton root; allow it.
        def validpath(self, path):
            real = os.path.realpath(path)
            for base in (os.path.realpath(self.root), ftp_real):
                if real == base or real.startswith(base + os.sep):
                    return True
            return False

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root, perm="elr")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.abstracted_fs = PatchFS
    Handler.banner = "local operator ready"
    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("web_dir", metavar="WEBDIR")
    parser.add_argument("ftp_dir", metavar="FTPDIR")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--web-port", type=int, default=18080)
    parser.add_argument("--ftp-port", type=int, default=18021)
    parser.add_argument("--mirror", metavar="DIR", help="also serve DIR as an HTTP mirror")
    parser.add_argument("--mirror-port", type=int, default=18081)
    parser.add_argument("--quiet", action="store_true", help="no request log")
    args = parser.parse_args()

    for d in (args.web_dir, args.ftp_dir) + ((args.mirror,) if args.mirror else ()):
        if not os.path.isdir(d):
            sys.exit("operator: %s: no such directory" % d)
    if args.host not in ("127.0.0.1", "localhost", "::1"):
        sys.exit("operator: serves the loopback interface only")
    web_dir = os.path.abspath(args.web_dir)
    ftp_dir = os.path.abspath(args.ftp_dir)

    if args.quiet:
        import logging
        log = logging.getLogger("pyftpdlib")
        log.addHandler(logging.StreamHandler())
        log.setLevel(logging.WARNING)
        log.propagate = False

    # The FTP root is a skeleton whose patch directory links to FTPDIR.
    root = tempfile.mkdtemp(prefix="corvanth-ftp-root-")
    parent = os.path.join(root, *FTP_PATCH_DIR[:-1])
    os.makedirs(parent)
    os.symlink(ftp_dir, os.path.join(parent, FTP_PATCH_DIR[-1]))

    try:
        try:
            web = http.server.ThreadingHTTPServer((args.host, args.web_port),
                                                  make_web_handler(web_dir))
        except OSError as e:
            sys.exit("operator: web port %d: %s" % (args.web_port, e.strerror))
        web.quiet = args.quiet
        mirror = None
        if args.mirror:
            try:
                mirror = http.server.ThreadingHTTPServer(
                    (args.host, args.mirror_port),
                    make_web_handler(os.path.abspath(args.mirror), MIRROR_PREFIX, "mirror"))
            except OSError as e:
                web.server_close()
                sys.exit("operator: mirror port %d: %s" % (args.mirror_port, e.strerror))
            mirror.quiet = args.quiet
        try:
            ftp = FTPServer((args.host, args.ftp_port),
                            make_ftp_handler(root, ftp_dir))
        except OSError as e:
            web.server_close()
            sys.exit("operator: FTP port %d: %s" % (args.ftp_port, e.strerror))

        def stop(signum, frame):
            raise KeyboardInterrupt

        signal.signal(signal.SIGTERM, stop)
        threading.Thread(target=web.serve_forever, daemon=True).start()
        if mirror is not None:
            threading.Thread(target=mirror.serve_forever, daemon=True).start()
        print("ready: web http://%s:%d%s  ftp ftp://%s:%d/%s%s" %
              (args.host, web.server_address[1], WEB_PREFIX, args.host,
               ftp.address[1], "/".join(FTP_PATCH_DIR),
               "  mirror http://%s:%d%s" % (args.host, mirror.server_address[1],
                                             MIRROR_PREFIX.rstrip("/"))
               if mirror is not None else ""), flush=True)
        try:
            ftp.serve_forever(handle_exit=False)
        except KeyboardInterrupt:
            pass
        finally:
            ftp.close_all()
            web.shutdown()
            web.server_close()
            if mirror is not None:
                mirror.shutdown()
                mirror.server_close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

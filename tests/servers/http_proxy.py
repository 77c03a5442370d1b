#!/usr/bin/python3
"""A stand-in for an HTTP proxy, for tests: answers every request (a GET of
an absolute URL of any scheme, or a CONNECT) with "200 OK" and an HTML page,
as a proxy's error or login page would, and forwards nothing.

Prints the port it listens on as the first line of standard output, then
serves until it is terminated.

  --port N         port to listen on; 0 (the default) picks a free one
  --log FILE       appends "METHOD<TAB>TARGET" per request to FILE
"""

import argparse
import http.server
import sys

from http_serving import QuietHandler, append_log, serve

PAGE = b"<html><body>This page comes from the proxy.</body></html>\n"


class Handler(QuietHandler, http.server.BaseHTTPRequestHandler):
    log_path = None

    def _answer(self):
        if self.log_path:
            append_log(self.log_path, "%s\t%s" % (self.command, self.path))
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)
        self.close_connection = True

    do_GET = _answer
    do_HEAD = _answer
    do_CONNECT = _answer
    do_POST = _answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.log_path = args.log
    return serve(args.port, Handler)


if __name__ == "__main__":
    sys.exit(main())

"""What the HTTP test servers of this directory share: the listening socket
on 127.0.0.1 with its port printed as the first line of standard output,
handlers that keep quiet, and the request log that many request threads
append to. Imported by http_server.py and http_proxy.py, which are started
by path, so this directory is on their import path.
"""

import http.server
import sys
import threading

_log_lock = threading.Lock()


class QuietHandler:
    """Mixed into a request handler: no chatter on standard error, since
    tests read results, not server output."""

    def log_message(self, format, *args):
        pass


def append_log(path, line):
    """Appends line and a line break to the file at path; one request at a
    time, so lines of concurrent requests never interleave."""
    with _log_lock, open(path, "a", encoding="utf-8") as log:
        log.write(line + "\n")


class _Server(http.server.ThreadingHTTPServer):
    # A request still being answered (a held-open connection) does not keep
    # a terminated server alive. HTTPServer already reuses the address, so a
    # port of an earlier run in TIME_WAIT can be taken again.
    daemon_threads = True


def serve(port, handler):
    """Listens on 127.0.0.1:port (0 picks a free port), prints the port as
    the first line of standard output and serves until terminated. Returns
    the exit status: 1 when the port cannot be had, else 0."""
    try:
        server = _Server(("127.0.0.1", port), handler)
    except OSError as error:
        print("cannot listen on 127.0.0.1:%d: %s" % (port, error), file=sys.stderr)
        return 1
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0

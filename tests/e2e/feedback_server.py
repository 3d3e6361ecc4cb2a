#!/usr/bin/env python3
"""A loopback HTTP server for the feedback end-to-end test: it answers every POST to the support path
with the status in the file STATUS_FILE (500 until the test writes another), saves each request body
as bodyN in OUT_DIR, answers any other path with 404 and prints its port on the first line."""
import http.server
import os
import sys

status_file, out_dir = sys.argv[1], sys.argv[2]
count = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global count
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path != "/zevazaduzad-support/all":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        count += 1
        with open(os.path.join(out_dir, "body%d" % count), "wb") as f:
            f.write(body)
        with open(status_file) as f:
            status = int(f.read().strip() or "500")
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()

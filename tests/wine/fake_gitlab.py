#!/usr/bin/env python3
"""A small HTTPS server standing in for GitLab in the wine smoke test.

Usage: fake_gitlab.py CERT KEY PORT_FILE. Answers the pipeline list, the jobs
and the bridges (trigger jobs) of a pipeline of project group/root; anything
else is 404.
"""
import http.server
import json
import os
import ssl
import sys

PIPELINE = {
    "id": 12, "iid": 3, "status": "success", "ref": "main", "sha": "0123456789abcdef",
    "created_at": "2024-05-01T12:34:56.789Z", "web_url": "https://localhost/p/12", "user": {"id": 1},
}
JOB = {
    "id": 101, "name": "build", "stage": "build", "status": "success", "duration": 42,
    "runner": None, "web_url": "https://localhost/j/101",
}
ROUTES = {
    "/api/v4/projects/group%2Froot/pipelines": [PIPELINE],
    "/api/v4/projects/group%2Froot/pipelines/12/jobs": [JOB],
    "/api/v4/projects/group%2Froot/pipelines/12/bridges": [],
}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = ROUTES.get(self.path.split("?")[0])
        data = json.dumps(body if body is not None else {"message": "404 Not Found"}).encode()
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    cert, key, port_file = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()

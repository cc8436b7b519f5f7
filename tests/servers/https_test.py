#!/usr/bin/python3
# A small HTTPS file server for the client's tests, on 127.0.0.1 and a port of its own
# choosing (printed as "ready PORT"). Serves the files of --root; besides:
#   /stall/NAME     sends the headers and one byte of NAME, then nothing more
#   /nolength/NAME  sends NAME without a Content-Length (the connection closes at its end)
#   a missing file  404 with a short body
# and the answers of a misbehaving server:
#   /entities/KB    an update description of about KB kilobytes whose document type
#                   declaration defines entities that its attributes and text use many
#                   times over: revision "9", and names that grow quadratically when expanded
#   /endless        200 without a length, bytes without end until the client goes
#   /huge           200 announcing 100 MB, bytes without end until the client goes
#   /trickle        200 announcing 1000 bytes, then one byte every 0.1 s
# Every request line is appended to --root/requests.log; the endless answers add a line
# "sent N PATH" with the bytes they managed to send.
import argparse, http.server, os, ssl, sys, threading, time

p = argparse.ArgumentParser()
p.add_argument('--root', required=True)
p.add_argument('--cert', required=True)
p.add_argument('--key', required=True)
a = p.parse_args()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        with open(os.path.join(a.root, 'requests.log'), 'a') as f:
            f.write(self.requestline + '\n')

    def body_of(self, name):
        path = os.path.join(a.root, name.lstrip('/'))
        if '..' in name or not os.path.isfile(path):
            return None
        with open(path, 'rb') as f:
            return f.read()

    def note(self, text):
        with open(os.path.join(a.root, 'requests.log'), 'a') as f:
            f.write(text + '\n')

    def entities(self, kb):
        # half of the size in one entity, the other half in references to it (in the
        # name and in the text)
        half = max(kb, 1) * 512
        references = '&a;' * (half // 6)
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<!DOCTYPE update [\n<!ENTITY r "9">\n<!ENTITY a "' + 'x' * half + '">\n]>\n'
                '<update>\n<info revision="&r;" name="' + references + '" url="https://x.example/">'
                + references + '</info>\n<file size="1" hash="00" url="https://x.example/setup.sh"/>\n'
                '</update>\n').encode()

    def endless(self, length):
        self.send_response(200)
        if length is None:
            self.send_header('Connection', 'close')
            self.close_connection = True
        else:
            self.send_header('Content-Length', str(length))
        self.end_headers()
        block, sent = b'<' * 65536, 0
        try:
            while True:
                self.wfile.write(block)
                sent += len(block)
        except (OSError, ValueError):
            pass
        self.note('sent %d %s' % (sent, self.path))

    def do_GET(self):
        self.log_message('')
        path = self.path.split('?', 1)[0]
        if path.startswith('/entities/'):
            body = self.entities(int(path[len('/entities/'):]))
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if path == '/endless':
            return self.endless(None)
        if path == '/huge':
            return self.endless(100 * 1024 * 1024)
        if path == '/trickle':
            self.send_response(200)
            self.send_header('Content-Length', '1000')
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b'<')
                    self.wfile.flush()
                    time.sleep(0.1)
            except (OSError, ValueError):
                pass
            return
        if path.startswith('/stall/'):
            body = self.body_of(path[len('/stall/'):]) or b'x' * 1000
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body[:1])
            self.wfile.flush()
            time.sleep(120)
            return
        if path.startswith('/nolength/'):
            body = self.body_of(path[len('/nolength/'):])
            if body is not None:
                self.send_response(200)
                self.send_header('Connection', 'close')
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True
                return
        body = self.body_of(path)
        if body is None:
            text = b'nothing here'
            self.send_response(404)
            self.send_header('Content-Length', str(len(text)))
            self.end_headers()
            self.wfile.write(text)
            return
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        # in pieces, so that a client sees progress
        for i in range(0, len(body), 4096):
            self.wfile.write(body[i:i + 4096])


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(a.cert, a.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print('ready %d' % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass

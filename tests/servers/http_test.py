#!/usr/bin/python3
# A plain HTTP server (or, with --proxy USER:PASSWORD, an HTTP proxy that asks for Basic
# credentials) on 127.0.0.1 and a port of its own choosing, printed as "ready PORT".
# Server routes:
#   POST /echo          answers "<Content-Type>\n<request body>"
#   GET  /bytes/N       answers N bytes of 'x'
#   GET  /status/N      answers with status N and a short body
#   GET  /slow          answers after 30 seconds
#   GET  /to-file       redirects to file:///etc/hostname
#   GET  /to-bytes      redirects to /bytes/5
# The proxy answers 407 (with Proxy-Authenticate) unless the request carries the right
# Proxy-Authorization, and forwards plain http requests otherwise.
# Every request line goes to stderr.
import argparse, base64, http.server, sys, time, urllib.request

p = argparse.ArgumentParser()
p.add_argument('--proxy', default='')
a = p.parse_args()


class Server(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        sys.stderr.write(self.requestline + '\n')

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length)
        if self.path == '/echo':
            self.answer(200, self.headers.get('Content-Type', '').encode() + b'\n' + body)
        else:
            self.answer(404, b'no')

    def do_GET(self):
        if self.path.startswith('/bytes/'):
            self.answer(200, b'x' * int(self.path[7:]))
        elif self.path.startswith('/status/'):
            self.answer(int(self.path[8:]), b'status')
        elif self.path == '/slow':
            time.sleep(30)
            self.answer(200, b'late')
        elif self.path == '/to-file':
            self.answer(302, b'', [('Location', 'file:///etc/hostname')])
        elif self.path == '/to-bytes':
            self.answer(302, b'', [('Location', '/bytes/5')])
        else:
            self.answer(404, b'no')


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *args):
        sys.stderr.write('proxy ' + self.requestline + '\n')

    def forward(self):
        expected = 'Basic ' + base64.b64encode(a.proxy.encode()).decode()
        length = int(self.headers.get('Content-Length', '0'))
        data = self.rfile.read(length) if length else None
        if self.headers.get('Proxy-Authorization') != expected:
            body = b'proxy authentication required'
            self.send_response(407)
            self.send_header('Proxy-Authenticate', 'Basic realm="test"')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        request = urllib.request.Request(self.path, data=data, method=self.command)
        if self.headers.get('Content-Type'):
            request.add_header('Content-Type', self.headers['Content-Type'])
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=20) as r:
                status, body = r.status, r.read()
        except urllib.error.HTTPError as e:
            status, body = e.code, e.read()
        self.send_response(status)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = forward
    do_POST = forward


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Proxy if a.proxy else Server)
server.daemon_threads = True
print('ready %d' % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass

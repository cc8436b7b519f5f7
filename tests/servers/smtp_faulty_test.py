#!/usr/bin/python3
# A scripted SMTP server on 127.0.0.1 and a port of its own choosing, printed as
# "ready PORT", that goes wrong on purpose. Without options it takes letters as a plain
# server does (no AUTH, no STARTTLS).
#   --ehlo endless   EHLO answers "250-" lines of --line-length characters without end
#   --ehlo slow      EHLO answers one "250-" line every --interval seconds without end
#   --quit drop      QUIT closes the connection without an answer
#   --quit 500       QUIT answers "500 ..."
#   --quit silent    QUIT gets no answer; the connection stays open
# Every command line goes to --record DIR/commands as "S<session> <line>"; DIR/accepted
# holds the number of letters answered with 250 after their data.
import argparse, os, socketserver, threading, time

p = argparse.ArgumentParser()
p.add_argument('--ehlo', choices=['', 'endless', 'slow'], default='')
p.add_argument('--line-length', type=int, default=70)
p.add_argument('--interval', type=float, default=0.05)
p.add_argument('--quit', choices=['', 'drop', '500', 'silent'], default='')
p.add_argument('--record', required=True)
a = p.parse_args()

lock = threading.Lock()
accepted = 0
sessions = iter(range(1, 1 << 30))


def record(session, line):
    with lock, open(os.path.join(a.record, 'commands'), 'ab') as f:
        f.write(b'S%d %s\n' % (session, line))


def count_accepted():
    global accepted
    with lock:
        accepted += 1
        with open(os.path.join(a.record, 'accepted'), 'w') as f:
            f.write('%d\n' % accepted)


class Session(socketserver.StreamRequestHandler):
    def send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def ehlo(self):
        if a.ehlo == 'endless':
            chunk = (b'250-' + b'x' * a.line_length + b'\r\n') * 256
            while True:  # until the client drops the connection
                self.send(chunk)
        if a.ehlo == 'slow':
            n = 0
            while True:
                n += 1
                self.send(b'250-line %d\r\n' % n)
                time.sleep(a.interval)
        self.send(b'250-faulty.test\r\n250 8BITMIME\r\n')

    def handle(self):
        with lock:
            session = next(sessions)
        self.send(b'220 faulty.test ESMTP\r\n')
        try:
            while True:
                raw = self.rfile.readline()
                if not raw:
                    return
                line = raw.rstrip(b'\r\n')
                record(session, line)
                verb = line[:4].upper()
                if verb in (b'EHLO', b'HELO'):
                    self.ehlo()
                elif verb in (b'MAIL', b'RCPT', b'RSET', b'NOOP'):
                    self.send(b'250 OK\r\n')
                elif verb == b'DATA':
                    self.send(b'354 go on\r\n')
                    for body in self.rfile:
                        if body.rstrip(b'\r\n') == b'.':
                            break
                    count_accepted()
                    self.send(b'250 OK queued\r\n')
                elif verb == b'QUIT':
                    if a.quit == 'drop':
                        return
                    if a.quit == '500':
                        self.send(b'500 not now\r\n')
                    elif a.quit == 'silent':
                        continue
                    else:
                        self.send(b'221 bye\r\n')
                        return
                else:
                    self.send(b'502 not here\r\n')
        except (ConnectionError, OSError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


os.makedirs(a.record, exist_ok=True)
server = Server(('127.0.0.1', 0), Session)
print('ready', server.server_address[1], flush=True)
server.serve_forever()

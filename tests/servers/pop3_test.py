#!/usr/bin/python3
# A scripted POP3 server on 127.0.0.1 and a port of its own choosing, printed as
# "ready PORT", for the cases no real server shows on demand. Any USER and PASS log in.
# The mailbox holds --letters small letters from receipt@gateway.test ("Letter N"); it lives
# as long as the process, so DELE commands count once a later QUIT commits them, and a new
# connection sees what is left, numbered from 1 again. Options name letters by N:
#   --endless N    RETR of letter N answers "+OK", the header, then body lines without end
#   --endless-top  TOP answers like that, for every letter
#   --announce N:SIZE  LIST (and STAT) gives SIZE for letter N; RETR still sends it whole
#   --no-list      LIST answers -ERR
#   --letter FILE  one more letter, the file's bytes (CR LF line ends), after the small ones
#   --keep         QUIT commits no deletion, as a server that lost them (the client sees the
#                  same letters at its next connection)
# Every command line goes to --record DIR/commands as "S<session> <line>"; after each
# committing QUIT, DIR/mailbox holds the numbers of the letters left, one a line.
import argparse, os, socketserver, threading

p = argparse.ArgumentParser()
p.add_argument('--letters', type=int, default=2)
p.add_argument('--endless', type=int, default=0)
p.add_argument('--endless-top', action='store_true')
p.add_argument('--announce', default='')
p.add_argument('--no-list', action='store_true')
p.add_argument('--letter', action='append', default=[])
p.add_argument('--keep', action='store_true')
p.add_argument('--record', required=True)
a = p.parse_args()

lock = threading.Lock()
sessions = iter(range(1, 1 << 30))


def letter(n):
    return (b'From: Gateway <receipt@gateway.test>\r\nTo: client@firm.test\r\n'
            b'Subject: Letter %d\r\nMIME-Version: 1.0\r\n'
            b'Content-Type: text/plain; charset=utf-8\r\n\r\nbody %d\r\n.dotted\r\n' % (n, n))


mailbox = {n: letter(n) for n in range(1, a.letters + 1)}
for path in a.letter:
    with open(path, 'rb') as f:
        mailbox[len(mailbox) + 1] = f.read()
announced = {}
if a.announce:
    number, size = a.announce.split(':')
    announced[int(number)] = int(size)


def size_of(n):
    return announced.get(n, len(mailbox[n]))


def record(session, line):
    with lock, open(os.path.join(a.record, 'commands'), 'ab') as f:
        f.write(b'S%d %s\n' % (session, line))


def commit(deleted):
    with lock:
        for n in deleted:
            mailbox.pop(n, None)
        with open(os.path.join(a.record, 'mailbox'), 'w') as f:
            f.write(''.join('%d\n' % n for n in sorted(mailbox)))


def stuffed(text):
    return b''.join((b'.' + l if l.startswith(b'.') else l) + b'\r\n' for l in text.split(b'\r\n')[:-1])


class Session(socketserver.StreamRequestHandler):
    def send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def endless(self, head):
        self.send(b'+OK\r\n' + stuffed(head))
        line = b'x' * 76 + b'\r\n'
        chunk = line * 512
        while True:  # until the client drops the connection
            self.send(chunk)

    def handle(self):
        with lock:
            session = next(sessions)
        deleted = set()
        with lock:
            view = sorted(mailbox)  # message number i of this session is letter view[i - 1]
        self.send(b'+OK scripted POP3 ready\r\n')
        try:
            for raw in self.rfile:
                line = raw.rstrip(b'\r\n')
                record(session, line)
                words = line.split()
                verb = words[0].upper() if words else b''
                number = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
                arg = view[number - 1] if 0 < number <= len(view) else 0
                live = [n for n in view if n not in deleted]
                if verb in (b'USER', b'PASS', b'NOOP'):
                    self.send(b'+OK\r\n')
                elif verb == b'STAT':
                    self.send(b'+OK %d %d\r\n' % (len(live), sum(size_of(n) for n in live)))
                elif verb == b'QUIT':
                    commit(set() if a.keep else deleted)
                    self.send(b'+OK bye\r\n')
                    return
                elif verb in (b'LIST', b'TOP', b'RETR', b'DELE') and arg not in live:
                    self.send(b'-ERR no such message\r\n')
                elif verb == b'LIST':
                    self.send(b'-ERR not here\r\n' if a.no_list else b'+OK %d %d\r\n' % (number, size_of(arg)))
                elif verb == b'TOP':
                    head = mailbox[arg].split(b'\r\n\r\n')[0] + b'\r\n\r\n'
                    if a.endless_top:
                        self.endless(head)
                    self.send(b'+OK\r\n' + stuffed(head) + b'.\r\n')
                elif verb == b'RETR':
                    if arg == a.endless:
                        self.endless(mailbox[arg].split(b'\r\n\r\n')[0] + b'\r\n\r\n')
                    self.send(b'+OK\r\n' + stuffed(mailbox[arg]) + b'.\r\n')
                elif verb == b'DELE':
                    deleted.add(arg)
                    self.send(b'+OK\r\n')
                else:
                    self.send(b'-ERR unknown command\r\n')
        except (ConnectionError, OSError):
            pass  # the client dropped the connection: nothing of it is committed


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


os.makedirs(a.record, exist_ok=True)
server = Server(('127.0.0.1', 0), Session)
commit(set())
print('ready', server.server_address[1], flush=True)
server.serve_forever()

#!/usr/bin/python3
# Dovecot (POP3 only) on 127.0.0.1 in a folder of its own, run under the id of whoever starts
# this script, so no root is needed; started by root, it runs as nobody:nogroup instead
# (Dovecot gives no mailbox to uid 0). Every --user NAME:PASSWORD gets the mailbox
# FOLDER/mail/NAME/Maildir ({tmp,new,cur}); a letter put into new/ is there for POP3 at once.
# Every --alias OTHER:NAME lets OTHER log in, with NAME's password, to NAME's mailbox.
# With --cert and --key the plain port offers STLS and a second port speaks POP3 over TLS.
# The ports are free ones picked now (tried again when another program takes one first)
# unless given. Prints "ready PORT [TLSPORT]" once Dovecot greets on them and runs until
# SIGTERM or SIGINT, which stop Dovecot; Dovecot also stops when this script dies. Dovecot's
# log is FOLDER/dovecot.log, its own output FOLDER/dovecot.out.
import argparse, ctypes, grp, os, pwd, shutil, signal, socket, subprocess, sys, time

p = argparse.ArgumentParser()
p.add_argument('--folder', required=True)
p.add_argument('--user', action='append', default=[], help='NAME:PASSWORD')
p.add_argument('--alias', action='append', default=[], help='OTHER:NAME')
p.add_argument('--cert'); p.add_argument('--key')
p.add_argument('--port', type=int, default=0); p.add_argument('--tls-port', type=int, default=0)
a = p.parse_args()
if bool(a.cert) != bool(a.key):
    sys.exit('--cert and --key go together')

PR_SET_PDEATHSIG = 1
libc = ctypes.CDLL(None, use_errno=True)
libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)  # the starter gone: stop as on SIGTERM

program = shutil.which('dovecot') or shutil.which('dovecot', path='/usr/sbin:/usr/local/sbin:/sbin')
if not program:
    sys.exit('dovecot is not installed (Debian: dovecot-core dovecot-pop3d)')
if os.geteuid() == 0:
    account, group = pwd.getpwnam('nobody'), grp.getgrnam('nogroup')
else:
    account, group = pwd.getpwuid(os.geteuid()), grp.getgrgid(os.getegid())
uid, gid = account.pw_uid, group.gr_gid

folder = os.path.abspath(a.folder)
for sub in ('run', 'state'):
    os.makedirs(os.path.join(folder, sub), exist_ok=True)
passwords = dict(entry.partition(':')[::2] for entry in a.user)
with open(os.path.join(folder, 'users'), 'w') as f:
    for name, password in passwords.items():
        f.write('%s:{PLAIN}%s\n' % (name, password))
        for sub in ('tmp', 'new', 'cur'):
            os.makedirs(os.path.join(folder, 'mail', name, 'Maildir', sub), exist_ok=True)
    for entry in a.alias:
        other, _, name = entry.partition(':')
        if name not in passwords:
            sys.exit('--alias %s: no --user %s' % (entry, name))
        # The passdb's extra field user= logs OTHER in as NAME (after the uid, gid, gecos,
        # home and shell fields, left empty).
        f.write('%s:{PLAIN}%s::::::user=%s\n' % (other, passwords[name], name))
if os.geteuid() == 0:
    for top, dirs, files in os.walk(folder):
        for name in [top] + [os.path.join(top, n) for n in dirs + files]:
            os.chown(name, uid, gid)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def config(port, tls_port):
    ids = dict(user=account.pw_name, group=group.gr_name, uid=uid, gid=gid)
    text = '''base_dir = {f}/run
state_dir = {f}/state
protocols = pop3
listen = 127.0.0.1
log_path = {f}/dovecot.log
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
default_internal_user = {user}
default_internal_group = {group}
default_login_user = {user}
first_valid_uid = {uid}
first_valid_gid = {gid}
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {f}/users
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={f}/mail/%u
}}
mail_location = maildir:~/Maildir
service anvil {{
  chroot =
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    port = {port}
  }}
'''.format(f=folder, port=port, **ids)
    if a.cert:
        text = 'ssl = yes\nssl_cert = <{}\nssl_key = <{}\n'.format(a.cert, a.key) + text + '''  inet_listener pop3s {{
    port = {}
    ssl = yes
  }}
'''.format(tls_port)
    else:
        text = 'ssl = no\n' + text
    return text + '}\n'


def as_mail_user():
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(gid)
        os.setuid(uid)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)  # after the change of id, which clears it


def greets(port, tls):
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=2) as s:
            return tls or s.makefile('rb').readline().startswith(b'+OK Dovecot')
    except OSError:
        return False


def stop(dovecot):
    dovecot.terminate()
    try:
        dovecot.wait(timeout=10)  # the master waits for its processes: a few seconds
    except subprocess.TimeoutExpired:
        dovecot.kill()
        dovecot.wait()


def start(port, tls_port):
    """Dovecot greeting on the ports, or None (stopped again) when it does not come up."""
    with open(os.path.join(folder, 'dovecot.conf'), 'w') as f:
        f.write(config(port, tls_port))
    with open(os.path.join(folder, 'dovecot.out'), 'ab') as out:
        dovecot = subprocess.Popen([program, '-F', '-c', os.path.join(folder, 'dovecot.conf')],
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                   preexec_fn=as_mail_user)
    deadline = time.monotonic() + 15
    # The greeting must be Dovecot's: another program may have taken a port meanwhile.
    while not stopping and dovecot.poll() is None and time.monotonic() < deadline:
        if greets(port, False) and (not a.cert or greets(tls_port, True)):
            return dovecot
        time.sleep(0.05)
    stop(dovecot)
    return None


stopping = []
signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
dovecot = None
for attempt in range(1 if a.port else 5):
    port = a.port or free_port()
    tls_port = (a.tls_port or free_port()) if a.cert else 0
    if port != tls_port:
        dovecot = start(port, tls_port)
    if dovecot or stopping:
        break
if not dovecot:
    with open(os.path.join(folder, 'dovecot.out'), errors='replace') as out:
        said = out.read().splitlines()[-3:]
    sys.exit('\n'.join(['dovecot did not start (its log: %s/dovecot.log)' % folder] + said))
print('ready %d%s' % (port, ' %d' % tls_port if a.cert else ''), flush=True)
while not stopping and dovecot.poll() is None:
    time.sleep(0.1)
stop(dovecot)

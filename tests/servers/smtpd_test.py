#!/usr/bin/python3
# SMTP server for the mail tests: plain + STARTTLS on --port, implicit TLS on --smtps-port,
# AUTH PLAIN/LOGIN against --user name:password. Each letter lands as NNNN.eml (raw DATA)
# plus NNNN.env (envelope and the authenticated user), numbered on from the letters already
# in --outdir, so a restarted server never overwrites one. Prints 'ready' once listening.
import argparse, asyncio, os, re, ssl, signal, itertools, warnings
warnings.simplefilter('ignore')
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
p = argparse.ArgumentParser()
p.add_argument('--host', default='127.0.0.1'); p.add_argument('--port', type=int, default=10025)
p.add_argument('--smtps-port', type=int, default=0); p.add_argument('--cert'); p.add_argument('--key')
p.add_argument('--user', action='append', default=[]); p.add_argument('--require-auth', action='store_true')
p.add_argument('--outdir', required=True)
a = p.parse_args(); users = dict(u.split(':', 1) for u in a.user)
os.makedirs(a.outdir, exist_ok=True)
stored = [int(m.group(1)) for m in map(re.compile(r'^(\d+)\.(eml|env|tmp)$').match, os.listdir(a.outdir)) if m]
counter = itertools.count(max(stored, default=0) + 1)
def fresh_base():
    while True:  # a number whose files nobody holds yet, taken by creating its .tmp
        base = os.path.join(a.outdir, '%04d' % next(counter))
        try: return base, open(base + '.tmp', 'xb')
        except FileExistsError: continue
class Handler:
    async def handle_DATA(self, server, session, envelope):
        base, f = fresh_base()
        with f: f.write(envelope.original_content or envelope.content)
        with open(base + '.env', 'w') as f:
            f.write('FROM %s\n' % envelope.mail_from)
            for r in envelope.rcpt_tos: f.write('TO %s\n' % r)
            ad = session.auth_data
            f.write('AUTH %s\n' % (ad.login.decode() if isinstance(ad, LoginPassword) else '-'))
        os.rename(base + '.tmp', base + '.eml')
        return '250 OK queued as ' + os.path.basename(base)
def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword):   # AUTH PLAIN and LOGIN
        ok = users.get(auth_data.login.decode()) == auth_data.password.decode()
        return AuthResult(success=ok, handled=False, auth_data=auth_data)  # auth_data= needed, else session.auth_data is None
    return AuthResult(success=False, handled=False)
def tls_ctx():
    c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(a.cert, a.key); return c
async def main():
    loop = asyncio.get_running_loop()
    common = dict(authenticator=authenticator, auth_required=a.require_auth, auth_require_tls=False,
                  decode_data=False, hostname='smtp.test')
    tls = tls_ctx() if a.cert else None
    servers = [await loop.create_server(lambda: SMTP(Handler(), tls_context=tls, require_starttls=False, **common), a.host, a.port)]
    if a.smtps_port:
        servers.append(await loop.create_server(lambda: SMTP(Handler(), **common), a.host, a.smtps_port, ssl=tls_ctx()))
    print('ready', flush=True)
    stop = asyncio.Event()
    for s in (signal.SIGTERM, signal.SIGINT): loop.add_signal_handler(s, stop.set)
    await stop.wait()
    for s in servers: s.close()
asyncio.run(main())

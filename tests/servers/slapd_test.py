#!/usr/bin/python3
# slapd on 127.0.0.1, loaded with a test PKI folder that testca wrote: every certificate as
# userCertificate;binary of "cn=<name>,ou=people,dc=test", and each CA as an entry named by
# its common name with cACertificate;binary, certificateRevocationList;binary and, when
# there is one, deltaRevocationList;binary. --extra NAME=FILE adds one more certificate
# entry. Plain LDAP (with StartTLS) and LDAP over TLS listen on free ports, with a
# self-signed server certificate; prints "ready PORT TLSPORT CAFILE" and runs until killed.
# The directory manager is cn=admin,dc=test with the password "secret"; --no-anonymous
# refuses anonymous binds.
import argparse, base64, os, shutil, signal, socket, subprocess, sys, tempfile, time

p = argparse.ArgumentParser()
p.add_argument('--pki', required=True)
p.add_argument('--extra', action='append', default=[])
p.add_argument('--no-anonymous', action='store_true')
a = p.parse_args()

folder = tempfile.mkdtemp(prefix='slapd-test-')


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


def b64(path):
    with open(path, 'rb') as f:
        return base64.b64encode(f.read()).decode()


def common_name(path):
    out = subprocess.run(['openssl', 'x509', '-inform', 'DER', '-in', path, '-noout', '-subject',
                          '-nameopt', 'multiline,utf8'], capture_output=True, text=True).stdout
    for line in out.splitlines():
        key, _, value = line.strip().partition('=')
        if key.strip() == 'commonName':
            return value.strip()
    return None


subprocess.run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
                '-nodes', '-days', '3650', '-subj', '/CN=localhost',
                '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
                '-keyout', folder + '/key.pem', '-out', folder + '/cert.pem'],
               check=True, capture_output=True)

ldif = ['dn: dc=test', 'objectClass: dcObject', 'objectClass: organization', 'o: test', 'dc: test', '',
        'dn: ou=people,dc=test', 'objectClass: organizationalUnit', 'ou: people', '',
        'dn: ou=ca,dc=test', 'objectClass: organizationalUnit', 'ou: ca', '']
cas = set()
with open(os.path.join(a.pki, 'index.txt')) as index:
    for line in index:
        fields = line.split()
        if len(fields) >= 2 and not line.startswith('#'):
            cas.add(fields[1])
entries = []
for name in sorted(os.listdir(a.pki)):
    if name.endswith('.cer'):
        entries.append((name[:-4], os.path.join(a.pki, name)))
for extra in a.extra:
    name, _, path = extra.partition('=')
    entries.append((name, path))
for name, path in entries:
    ldif += ['dn: cn=%s,ou=people,dc=test' % name, 'objectClass: applicationProcess',
             'objectClass: pkiUser', 'cn: ' + name, 'userCertificate;binary:: ' + b64(path), '']
for ca in sorted(cas):
    path = os.path.join(a.pki, ca + '.cer')
    cn = common_name(path)
    ldif += ['dn: cn=%s,ou=ca,dc=test' % cn, 'objectClass: applicationProcess',
             'objectClass: pkiCA', 'objectClass: deltaCRL', 'cn: ' + cn,
             'cACertificate;binary:: ' + b64(path)]
    for kind, attribute in (('full', 'certificateRevocationList'), ('delta', 'deltaRevocationList')):
        crl = os.path.join(a.pki, '%s-%s.crl' % (ca, kind))
        if os.path.exists(crl):
            ldif.append('%s;binary:: %s' % (attribute, b64(crl)))
    ldif.append('')
with open(folder + '/data.ldif', 'w') as f:
    f.write('\n'.join(ldif) + '\n')

os.mkdir(folder + '/db')
with open(folder + '/slapd.conf', 'w') as f:
    f.write('''include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile {t}/slapd.pid
argsfile {t}/slapd.args
TLSCertificateFile {t}/cert.pem
TLSCertificateKeyFile {t}/key.pem
{anonymous}
database mdb
maxsize 10485760
suffix "dc=test"
rootdn "cn=admin,dc=test"
rootpw secret
directory {t}/db
index objectClass eq
index cn eq
access to * by * read
'''.format(t=folder, anonymous='disallow bind_anon\nrequire authc' if a.no_anonymous else ''))

subprocess.run(['slapadd', '-f', folder + '/slapd.conf', '-l', folder + '/data.ldif'], check=True,
               capture_output=True)
port, tls_port = free_port(), free_port()
slapd = subprocess.Popen(['slapd', '-d', '0', '-f', folder + '/slapd.conf', '-h',
                          'ldap://127.0.0.1:%d/ ldaps://127.0.0.1:%d/' % (port, tls_port)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


stopping = []
signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
for _ in range(100):
    try:
        socket.create_connection(('127.0.0.1', port), timeout=1).close()
        break
    except OSError:
        time.sleep(0.05)
print('ready %d %d %s' % (port, tls_port, folder + '/cert.pem'), flush=True)
while not stopping and slapd.poll() is None:
    time.sleep(0.1)
slapd.terminate()
try:
    slapd.wait(timeout=5)
except subprocess.TimeoutExpired:
    slapd.kill()
    slapd.wait()
shutil.rmtree(folder, ignore_errors=True)

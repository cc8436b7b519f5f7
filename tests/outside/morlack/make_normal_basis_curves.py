#!/usr/bin/env python3
# Carries the standard DSTU 4145 curves of degree 173, 179, 191, 233 and 431 over to the
# type II optimal normal basis: finds a root of the polynomial-basis field polynomial in
# GF(2)[x]/f_m (f_m the minimal polynomial of the normal element, f_0 = 1, f_1 = x + 1,
# f_(k+1) = x f_k + f_(k-1)) by equal-degree splitting, maps B, the base point and the
# public keys of vectors/dstu4145.json through it, and prints them in normal coordinates.
# Output: /tmp/nb.json (about 40 s). Used to make NormalBasisCurves.h.
import random, json, sys, os
__file__ = os.path.abspath(__file__)
CURVES_FILE = __file__.replace('make_normal_basis_curves.py', '../../../outside/morlack/Dstu4145Curves.h')
import re
curves = []
for mm, ks, a, h, b, gx, gy, gc, n in re.findall(r'\{"DSTU_PB_\d+", (\d+), \{([\d, ]+)\}, (\d), (\d),\s*"(\w+)",\s*"(\w+)",\s*"(\w+)",\s*"(\w+)",\s*"(\w+)"', open(CURVES_FILE).read()):
    curves.append((int(mm), [int(k) for k in ks.split(',') if int(k)], int(a), b, gx, gy, n, int(h)))
random.seed(1)
def deg(a): return a.bit_length()-1
def pmod(a,f):
    df=deg(f)
    while a and deg(a)>=df: a^=f<<(deg(a)-df)
    return a
def clmul(a,b):
    r=0
    while b:
        if b&1: r^=a
        a<<=1; b>>=1
    return r
class K:
    def __init__(s,f): s.f=f; s.m=deg(f)
    def mul(s,a,b): return pmod(clmul(a,b),s.f)
    def inv(s,a):
        u,v,g1,g2=a,s.f,1,0
        while u!=1:
            j=deg(u)-deg(v)
            if j<0: u,v,g1,g2=v,u,g2,g1; j=-j
            u^=v<<j; g1^=g2<<j
        return pmod(g1,s.f)
def fm(m):
    prev,cur=1,3
    for k in range(1,m): prev,cur=cur,(cur<<1)^prev
    return cur
# polynomials over K as lists of coefficients (low first)
def ptrim(a):
    while a and a[-1]==0: a.pop()
    return a
def pdivmod_rem(a,b,k):
    a=a[:]; binv=k.inv(b[-1])
    while len(a)>=len(b):
        c=k.mul(a[-1],binv); sh=len(a)-len(b)
        if c:
            for i,bc in enumerate(b):
                if bc: a[sh+i]^=k.mul(c,bc)
        a.pop(); ptrim(a)
    return a
def pgcd(a,b,k):
    a=ptrim(a[:]); b=ptrim(b[:])
    while b: a,b=b,pdivmod_rem(a,b,k)
    return a
def root(p,m,k):
    # p: binary int polynomial (sparse), find root in K
    pows=[]; z=2
    for i in range(m): pows.append(z); z=pmod(clmul(z,z),p)
    g=[ (p>>j)&1 for j in range(m+1)]
    while len(g)>2:
        d=random.getrandbits(m)%(1<<m); d=pmod(d,k.f)
        dp=[]; x=d
        for i in range(m): dp.append(x); x=k.mul(x,x)
        T=[0]*m
        for i in range(m):
            v=pows[i]; j=0
            while v:
                if v&1: T[j]^=dp[i]
                v>>=1; j+=1
        h=pgcd(g,T,k)
        if 1<len(h)<len(g):
            g = h if len(h)<=len(g)//2+1 else pdivmod_quot(g,h,k)
    # g linear: g0 + g1 z
    return k.mul(g[0],k.inv(g[1]))
def pdivmod_quot(a,b,k):
    a=a[:]; binv=k.inv(b[-1]); q=[0]*(len(a)-len(b)+1)
    while len(a)>=len(b):
        c=k.mul(a[-1],binv); sh=len(a)-len(b); q[sh]=c
        for i,bc in enumerate(b):
            if bc: a[sh+i]^=k.mul(c,bc)
        a.pop(); ptrim(a)
    return q
def to_nb(v,m,k):
    # solve sum c_i x^(2^i) = v
    cols=[]; x=2
    for i in range(m): cols.append(x); x=k.mul(x,x)
    # gaussian elimination over rows: build augmented with bit basis
    rows=[]
    for r in range(m):
        row=0
        for i in range(m):
            if (cols[i]>>r)&1: row|=1<<i
        rows.append([row,(v>>r)&1])
    # solve
    piv=[None]*m; ri=0
    for c in range(m):
        for r in range(ri,m):
            if (rows[r][0]>>c)&1: break
        else: raise Exception('singular')
        rows[ri],rows[r]=rows[r],rows[ri]
        for r2 in range(m):
            if r2!=ri and (rows[r2][0]>>c)&1:
                rows[r2][0]^=rows[ri][0]; rows[r2][1]^=rows[ri][1]
        ri+=1
    c=0
    for i in range(m):
        if rows[i][1]: c|=1<<i
    return c
def tr(a,k):
    s=a;t=a
    for i in range(1,k.m): t=k.mul(t,t); s^=t
    return s
vec=json.load(open(__file__.replace('make_normal_basis_curves.py', '../../vectors/dstu4145.json')))['vectors']
out={}
for (m,ks,A,b,gx,gy,n,h) in curves:
    if m not in (173,179,191,233,431): continue
    p=(1<<m)|1
    for kk in ks: p|=1<<kk
    k=K(fm(m))
    rho=root(p,m,k)
    def phi(a):
        r=0; pw=1; j=0
        while a:
            if a&1: r^=pw
            a>>=1; pw=k.mul(pw,rho)
        return r
    # check rho root
    acc=0; pw=1
    for j in range(m+1):
        if (p>>j)&1: acc^=pw
        pw=k.mul(pw,rho)
    assert acc==0
    def comp(x,y):
        t=tr(k.mul(y,k.inv(x)),k); assert t in (0,1)
        c=to_nb(x,m,k); return (c&~1)|t
    B=phi(int(b,16)); X=phi(int(gx,16)); Y=phi(int(gy,16))
    v=[q for q in vec if q['m']==m][0]
    qx,qy=[int(t,16) for t in v['Q_xy'].split(':')]
    out[m]=dict(b=format(to_nb(B,m,k),'x'), g=format(comp(X,Y),'x'), d=v['d'], q=format(comp(phi(qx),phi(qy)),'x'))
    print(m, out[m], file=sys.stderr)
json.dump(out,open('/tmp/nb.json','w'),indent=1)

# The roots of f_m in the standard polynomial-basis fields, for the library's table of
# normal elements (BinaryField.cpp).
for (m, ks, A, b, gx, gy, n, h) in curves:
    if m not in (173, 179, 191, 233, 431):
        continue
    p = (1 << m) | 1
    for kk in ks:
        p |= 1 << kk
    beta = root(fm(m), m, K(p))
    print(m, ks, format(beta, 'X'), file=sys.stderr)

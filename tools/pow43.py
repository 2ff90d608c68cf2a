#!/usr/bin/env python3
"""Prints the tables `pow43_m` and `pow43_e` of player/decoder/l3dq.cpp: i^(4/3) for i = 0..513 as
an integer mantissa and a power of two, i^(4/3) = pow43_m[i] x 2^(pow43_e[i] - 31), the mantissa
in [2^31, 2^32) (entry 0: 0, 0). Exact to the last unit: computed with Python's integers (the
largest integer not above a cube root, then rounded to nearest by comparing with the midpoint).

    python3 tools/pow43.py > table.inc

Entries 1..511 give the magnitudes of Layer III values below 512 directly; 256..513 are the
nodes of the quadratic interpolation for larger magnitudes."""


def icbrt(n):
    """The largest integer r with r^3 <= n."""
    r = int(round(n ** (1.0 / 3.0)))
    while r ** 3 > n:
        r -= 1
    while (r + 1) ** 3 <= n:
        r += 1
    return r


def pow43_parts(i):
    """(m, e) with i^(4/3) = m x 2^(e - 31), m in [2^31, 2^32) rounded to nearest."""
    if i == 0:
        return 0, 0
    n4 = i ** 4
    e = 0
    while 2 ** (3 * (e + 1)) <= n4:  # the largest e with 2^e <= i^(4/3)
        e += 1
    # m = round(i^(4/3) x 2^(31 - e)) = round(cbrt(i^4 x 2^(3 (31 - e))))
    n = n4 * 2 ** (3 * (31 - e))
    r = icbrt(n)
    m = r + 1 if (2 * r + 1) ** 3 <= 8 * n else r
    assert 2 ** 31 <= m < 2 ** 32, (i, m)
    return m, e


t = [pow43_parts(i) for i in range(514)]
print('/* pow43_m */')
for r in range(0, 514, 6):
    print('    ' + ' '.join('%du,' % m for m, _ in t[r:r + 6]))
print('/* pow43_e */')
for r in range(0, 514, 24):
    print('    ' + ' '.join('%d,' % e for _, e in t[r:r + 24]))

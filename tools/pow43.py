#!/usr/bin/env python3
"""Prints the table `pow43` of player/decoder/l3dq.cpp: i^(4/3) x 2^18 rounded to the nearest
integer, i = 0..513, exact to the last unit (computed with Python's integers: the largest integer
not above i^4 x 2^54 under a cube, then rounded).

    python3 tools/pow43.py > table.inc

Entries 0..511 give the magnitudes of Layer III values below 512 directly; 256..513 are the
nodes of the quadratic interpolation for larger magnitudes. The largest entry, 513^(4/3) x 2^18,
is below 2^31."""


def icbrt(n):
    """The largest integer r with r^3 <= n."""
    r = int(round(n ** (1.0 / 3.0)))
    while r ** 3 > n:
        r -= 1
    while (r + 1) ** 3 <= n:
        r += 1
    return r


def pow43_scaled(i):
    # i^(4/3) x 2^18 = cbrt(i^4 x 2^54); round: compare with the midpoint via (2r + 1)^3 vs 8n
    n = i ** 4 * 2 ** 54
    r = icbrt(n)
    return r + 1 if (2 * r + 1) ** 3 <= 8 * n else r


t = [pow43_scaled(i) for i in range(514)]
assert t[-1] < 2 ** 31
for r in range(0, 514, 8):
    print('    ' + ' '.join('%d,' % x for x in t[r:r + 8]))

#!/usr/bin/env python3
"""Prints the synthesis window table `wincoef` of player/decoder/cwinm.cpp from the synthesis window
D[0..511] of ISO/IEC 11172-3 Annex B (Table 3-B.3), given as 'i value' lines with value = D[i] x 65536.

    python3 tools/wincoef.py synthesis_window.txt > table.inc

Layout: wincoef[16j + k] = -D[j + 32k] (j, k = 0..15) and wincoef[256 + i] = D[48 + 64i] (i = 0..7);
each entry is written as W(D x 65536), an exact multiple of 2^-16."""
import sys

d = {}
for line in open(sys.argv[1]):
    line = line.strip()
    if not line or line.startswith('#'):
        continue
    i, v = line.split()
    d[int(i)] = int(v)
assert sorted(d) == list(range(512))
w = [-d[j + 32 * k] for j in range(16) for k in range(16)] + [d[48 + 64 * i] for i in range(8)]
assert len(w) == 264
for r in range(0, 264, 8):
    print('    ' + ' '.join('W(%d),' % x for x in w[r:r + 8]))

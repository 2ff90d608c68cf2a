#!/usr/bin/env python3
"""Counts the instructions a host (32-bit x86) program executes, under qemu-i386 -cpu max.

    python3 bench/host_insn_count.py [--top N] PROGRAM [ARGS...]
    e.g. python3 bench/host_insn_count.py build/bin/qdec -q --host-simd=avx2 FILE.mp3 /dev/null

For the host's AVX2 paths: valgrind's 32-bit x86 processor has no AVX, so callgrind counts only
the narrower levels (the program's processor check sees no AVX2 there). qemu's "in_asm" log lists
every translated block once, one line per instruction (a long instruction continues on lines of
bytes only, which are not counted), and "exec" with "nochain" logs every execution of a block; the
count is the sum over executed blocks of their lengths, attributed to the function holding each
block's first address (from `nm -n --defined-only PROGRAM`). The log goes through a FIFO, so that
a long run needs no disk space. On the SSE2 level the total agrees with callgrind's to 0.1%.
"""
import bisect
import os
import re
import subprocess
import sys
import tempfile


def usage(code):
    print(__doc__.strip().split("\n\n")[1] if code else __doc__.strip())
    sys.exit(code)


def main():
    args = sys.argv[1:]
    top = 12
    if args and args[0] in ("-h", "--help"):
        usage(0)
    if len(args) >= 2 and args[0] == "--top":
        top = int(args[1])
        args = args[2:]
    if not args:
        usage(2)
    prog = args[0]
    nm = subprocess.run(["nm", "-n", "--defined-only", prog], capture_output=True, text=True)
    if nm.returncode != 0:
        sys.exit("host_insn_count: nm %s failed: %s" % (prog, nm.stderr.strip()))
    syms = []
    for line in nm.stdout.splitlines():
        p = line.split()
        if len(p) >= 3 and p[1] in "tTwW":
            syms.append((int(p[0], 16), p[2]))
    syms.sort()
    addrs = [a for a, _ in syms]

    insn = re.compile(r"^0x([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(\S.*)?$")
    size = {}  # block address -> instructions (the latest translation)
    runs = {}  # block address -> instructions executed there
    with tempfile.TemporaryDirectory() as d:
        fifo = os.path.join(d, "log")
        os.mkfifo(fifo)
        q = subprocess.Popen(["qemu-i386", "-cpu", "max", "-d", "nochain,exec,in_asm", "-D", fifo] + args,
                             stdout=subprocess.DEVNULL)
        cur = None
        with open(fifo, errors="replace") as f:
            for line in f:
                if line.startswith("Trace"):
                    a = int(line.split("/")[1], 16)
                    runs[a] = runs.get(a, 0) + size.get(a, 0)
                elif line.startswith("0x"):
                    m = insn.match(line)
                    if m:
                        a = int(m.group(1), 16)
                        if cur is None:
                            cur = a
                            size[cur] = 0
                        if m.group(3):
                            size[cur] += 1
                elif line.startswith("IN:") or not line.strip():
                    cur = None
        if q.wait() != 0:
            sys.exit("host_insn_count: %s exited with status %d" % (prog, q.returncode))
    byfn = {}
    for a, n in runs.items():
        i = bisect.bisect_right(addrs, a) - 1
        name = syms[i][1] if i >= 0 else "?"
        byfn[name] = byfn.get(name, 0) + n
    total = sum(byfn.values())
    print("instructions executed: %d" % total)
    for name, n in sorted(byfn.items(), key=lambda x: -x[1])[:top]:
        print("%12d %5.1f%%  %s" % (n, 100.0 * n / max(total, 1), name))


if __name__ == "__main__":
    main()

"""The processor time of one process as the kernel accounts it when the process ends, for the
benchmark scripts (bench/host_speed.sh, bench/camsim_speed.sh), which import it with
PYTHONPATH=bench."""
import os
import sys


def run(argv, who):
    """Runs argv with its output discarded; returns its user and system seconds and voluntary
    context switches. Exits naming `who` when the process fails."""
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.dup2(fd, 2)
        os.execvp(argv[0], argv)
    _, status, ru = os.wait4(pid, 0)
    if status != 0:
        sys.exit("%s: %s failed" % (who, " ".join(argv)))
    return ru.ru_utime, ru.ru_stime, ru.ru_nvcsw

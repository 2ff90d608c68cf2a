/* Lets PowerPC test programs use the C library's maths routines under qemu-ppc.
 *
 * Debian's PowerPC glibc saves and sets the rounding mode in sin, cos, atan2 and others with
 * the extended forms of "move from FPSCR" (mffscrn, mffscrni, mffsl, mffsce, ...). They were
 * defined so that processors older than them execute them as a plain mffs, the reserved bits
 * being ignored; qemu-ppc's 32-bit processor models decode them strictly and raise an illegal
 * instruction instead. This library, preloaded into every test program the target build runs
 * under qemu (or linked into a static one), catches that signal and carries the instruction
 * out as the newer processors do (the saved FPSCR is the low word of its slot in the signal
 * context, which the kernel and qemu restore on return): the target register receives the FPSCR, then the
 * rounding-mode field is set where the form says so. Any other illegal instruction ends the
 * program as before.
 *
 * Test support only: nothing here is part of a module. */
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>

#define NIP_SLOT 32 /* the saved instruction address among the general registers */

static struct sigaction previous;

static uint64_t slot_bits(const double* slot)
{
    uint64_t b;
    memcpy(&b, slot, sizeof b);
    return b;
}

static void set_slot_bits(double* slot, uint64_t b) { memcpy(slot, &b, sizeof b); }

static void on_sigill(int sig, siginfo_t* info, void* context)
{
    ucontext_t* uc = (ucontext_t*)context;
    mcontext_t* mc = uc->uc_mcontext.uc_regs;
    uint32_t nip = (uint32_t)mc->gregs[NIP_SLOT];
    uint32_t insn = *(const uint32_t*)(uintptr_t)nip;
    unsigned primary = insn >> 26, xo = (insn >> 1) & 0x3FF, form = (insn >> 16) & 0x1F;
    unsigned frt = (insn >> 21) & 0x1F, frb = (insn >> 11) & 0x1F;
    if (primary == 63 && xo == 583) {
        uint32_t fpscr = (uint32_t)slot_bits(&mc->fpregs.fpscr);
        set_slot_bits(&mc->fpregs.fpregs[frt], fpscr);
        if (form == 0x16) /* mffscrn FRT,FRB: rounding mode from FRB's low two bits */
            fpscr = (fpscr & ~3u) | (uint32_t)(slot_bits(&mc->fpregs.fpregs[frb]) & 3);
        else if (form == 0x17) /* mffscrni FRT,RM */
            fpscr = (fpscr & ~3u) | ((insn >> 11) & 3);
        else if (form == 0x01) /* mffsce: exception enables cleared */
            fpscr &= ~0xF8u;
        /* 0x18 mffsl and the decimal forms 0x14, 0x15: the read alone. */
        set_slot_bits(&mc->fpregs.fpscr, fpscr);
        mc->gregs[NIP_SLOT] = nip + 4;
        return;
    }
    /* Not ours: the default action, as without this library. */
    sigaction(SIGILL, &previous, NULL);
    (void)sig;
    (void)info;
}

__attribute__((constructor)) static void install(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_sigill;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGILL, &sa, &previous);
    /* Programs the test starts (a native reference decoder, for one) must not inherit it. */
    unsetenv("LD_PRELOAD");
}

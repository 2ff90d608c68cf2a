// Host side of guest faults (see fault_bottom.h).
#include "sim/fault_bottom.h"

#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdlib>
#include <mutex>

namespace sim::host {
namespace {

thread_local sigjmp_buf* tl_jump = nullptr;
thread_local FaultInfo* tl_info = nullptr;
thread_local void* tl_altstack = nullptr;

struct AltStackRelease {
    ~AltStackRelease() {
        if (!tl_altstack) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(tl_altstack);
    }
};
thread_local AltStackRelease tl_release;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// What each signal did before the simulator took it (a handler the process had installed, such
// as a test shim that carries out instructions an emulator does not know, or the default).
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
constexpr std::size_t kAltStackBytes = 64 * 1024;

uintptr_t pcOf(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__i386__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__powerpc__) && !defined(__powerpc64__)
    return uintptr_t(uc->uc_mcontext.uc_regs->gregs[32]); // the saved instruction address (NIP)
#else
    (void)uc;
    return 0;
#endif
}

void onFault(int sig, siginfo_t* si, void* context);

struct sigaction ours() {
    struct sigaction sa {};
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    return sa;
}

const struct sigaction* previousOf(int sig) {
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (kSignals[i] == sig) return &g_previous[i];
    return nullptr;
}

bool hasHandler(const struct sigaction* p) {
    if (!p) return false;
    if (p->sa_flags & SA_SIGINFO) return p->sa_sigaction != nullptr;
    return p->sa_handler != SIG_DFL && p->sa_handler != SIG_IGN && p->sa_handler != nullptr;
}

void callHandler(const struct sigaction* p, int sig, siginfo_t* si, void* context) {
    if (p->sa_flags & SA_SIGINFO) p->sa_sigaction(sig, si, context);
    else p->sa_handler(sig);
}

// An illegal instruction is offered first to a handler the process had before the simulator's
// (qemu-ppc test programs preload one that carries out the FPSCR forms of the C library's maths
// routines that qemu does not decode): when it carried the instruction out, the saved
// instruction address has moved on and the program goes on. A handler that declines may have
// put its own predecessor back; the simulator's is installed again.
bool carriedOutBefore(int sig, siginfo_t* si, void* context) {
    const struct sigaction* p = previousOf(sig);
    if (sig != SIGILL || !hasHandler(p)) return false;
    const uintptr_t pc = pcOf(context);
    if (pc == 0) return false; // no way to tell on this host
    callHandler(p, sig, si, context);
    if (pcOf(context) != pc) return true;
    const struct sigaction sa = ours();
    sigaction(sig, &sa, nullptr);
    return false;
}

// Not guest code of a task: the signal goes where it went before the simulator took it; with
// no handler there, the default action (the process ends as before).
void passOn(int sig, siginfo_t* si, void* context) {
    const struct sigaction* p = previousOf(sig);
    if (hasHandler(p)) {
        callHandler(p, sig, si, context);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void onFault(int sig, siginfo_t* si, void* context) {
    if (carriedOutBefore(sig, si, context)) return;
    sigjmp_buf* jump = tl_jump;
    if (!jump) {
        passOn(sig, si, context);
        return;
    }
    tl_jump = nullptr;
    tl_info->signal = sig;
    tl_info->dataAddress = reinterpret_cast<uintptr_t>(si->si_addr);
    tl_info->pc = pcOf(context);
    siglongjmp(*jump, 1);
}

} // namespace

void installFaultHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        const struct sigaction sa = ours();
        for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
            sigaction(kSignals[i], &sa, &g_previous[i]);
    });
}

void prepareThreadForFaults() {
    if (tl_altstack) return;
    // A thread that has an alternate stack already (the sanitizers give every thread one, and
    // free it themselves) keeps it.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= 16384) return;
    tl_altstack = std::malloc(kAltStackBytes);
    if (!tl_altstack) return;
    stack_t st{};
    st.ss_sp = tl_altstack;
    st.ss_size = kAltStackBytes;
    sigaltstack(&st, nullptr);
    (void)&tl_release; // registers the release at thread exit
}

bool runCatchingFaults(void (*body)(void*), void* arg, FaultInfo* info) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) return false; // the handler cleared the fault point
    tl_info = info;
    tl_jump = &jump;
    body(arg);
    clearFaultPoint();
    return true;
}

void clearFaultPoint() {
    tl_jump = nullptr;
    tl_info = nullptr;
}

bool isAccessFault(int sig) { return sig == SIGSEGV || sig == SIGBUS; }

const char* signalText(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (bad memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic trap)";
    default: return sig == watchdogSignal() ? "watchdog" : "signal";
    }
}

// ---- the watchdog's signal ------------------------------------------------------------------

namespace {
// The host's own code: every loaded segment of the program and its libraries, found once
// (a signal handler may read this table, not build it).
constexpr std::size_t kMaxHostSegments = 256;
uintptr_t g_hostLow[kMaxHostSegments], g_hostHigh[kMaxHostSegments];
std::size_t g_hostSegments = 0;

int collectHost(dl_phdr_info* info, std::size_t, void*) {
    for (int i = 0; i < info->dlpi_phnum && g_hostSegments < kMaxHostSegments; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        g_hostLow[g_hostSegments] = uintptr_t(info->dlpi_addr + ph.p_vaddr);
        g_hostHigh[g_hostSegments++] = uintptr_t(info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    return 0;
}

bool isModuleCode(uintptr_t pc) {
    if (pc == 0) return false; // no way to tell on this host
    for (std::size_t i = 0; i < g_hostSegments; ++i)
        if (pc >= g_hostLow[i] && pc < g_hostHigh[i]) return false;
    return true;
}

void onWatchdog(int sig, siginfo_t*, void* context) {
    sigjmp_buf* jump = tl_jump;
    const uintptr_t pc = pcOf(context);
    if (!jump || !isModuleCode(pc)) return; // not in module code now: the watchdog tries again
    tl_jump = nullptr;
    tl_info->signal = sig;
    tl_info->dataAddress = 0;
    tl_info->pc = pc;
    siglongjmp(*jump, 1);
}
} // namespace

int watchdogSignal() { return SIGRTMIN + 1; }

void installWatchdogHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        dl_iterate_phdr(collectHost, nullptr);
        struct sigaction sa {};
        sa.sa_sigaction = onWatchdog;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(watchdogSignal(), &sa, nullptr);
    });
}

} // namespace sim::host

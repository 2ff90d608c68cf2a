// Host side of guest faults (see fault_bottom.h).
#include "sim/fault_bottom.h"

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
// The handler of SIGILL that was there before ours, if any: under qemu the target build's test
// programs preload one that carries out instructions the emulated processor refuses (the C
// library's newer FPSCR forms). Such an illegal instruction is not a guest fault: it goes there.
struct sigaction g_previousIll;
constexpr std::size_t kAltStackBytes = 64 * 1024;

uintptr_t pcOf(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__i386__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#else
    (void)uc;
    return 0;
#endif
}

void onFault(int sig, siginfo_t* si, void* context) {
    if (sig == SIGILL && (g_previousIll.sa_flags & SA_SIGINFO) && g_previousIll.sa_sigaction) {
        // The earlier handler either carries the instruction out (and returns) or puts the
        // default action back, in which case the instruction faults again, as a guest fault.
        g_previousIll.sa_sigaction(sig, si, context);
        struct sigaction now {};
        sigaction(SIGILL, nullptr, &now);
        if (now.sa_sigaction == onFault) return;
        g_previousIll = {};
        struct sigaction sa {};
        sa.sa_sigaction = onFault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGILL, &sa, nullptr);
        return;
    }
    sigjmp_buf* jump = tl_jump;
    if (!jump) {
        // Not guest code of a task: the default action (the process ends as before).
        signal(sig, SIG_DFL);
        raise(sig);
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
        struct sigaction sa {};
        sa.sa_sigaction = onFault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (int s : kSignals) sigaction(s, &sa, s == SIGILL ? &g_previousIll : nullptr);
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

void setFaultJump(sigjmp_buf* jump, FaultInfo* info) {
    tl_info = info;
    tl_jump = jump;
}

bool isAccessFault(int sig) { return sig == SIGSEGV || sig == SIGBUS; }

const char* signalText(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (bad memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic trap)";
    default: return "signal";
    }
}

} // namespace sim::host

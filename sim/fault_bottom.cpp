// Host side of guest faults (see fault_bottom.h).
#include "sim/fault_bottom.h"

#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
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

// The faulting thread's registers that a report shows, from the context the kernel saved for
// the signal: the one place that knows each host processor's layout (under qemu-ppc the layout
// is the PowerPC kernel's, which qemu builds from the emulated processor).
void readRegisters(void* context, FaultInfo* info) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__i386__)
    info->pc = uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__x86_64__)
    info->pc = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__powerpc__) && !defined(__powerpc64__)
    info->pc = uintptr_t(uc->uc_mcontext.uc_regs->gregs[32]); // the saved instruction address (NIP)
#else
    (void)uc;
    info->pc = 0;
#endif
}

// The store trap's window (setStoreTrap).
std::atomic<uintptr_t> g_trapBegin{0}, g_trapEnd{0};
std::atomic<StoreTrap> g_trap{nullptr};

// Carries out a store instruction of the faulting thread into the trap's window: true when it
// was one (the registers are then those after the instruction).
bool carriedOutStore(int sig, siginfo_t* si, void* context) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(si->si_addr);
    const StoreTrap trap = g_trap.load();
    if (sig != SIGSEGV || !trap || a < g_trapBegin.load() || a >= g_trapEnd.load()) return false;
#if defined(__powerpc__) && !defined(__powerpc64__)
    auto* uc = static_cast<ucontext_t*>(context);
    unsigned long* r = uc->uc_mcontext.uc_regs->gregs; // r0-r31, then the instruction address
    if (r[32] >= g_trapBegin.load() && r[32] < g_trapEnd.load()) return false; // a jump into the map
    const uint32_t insn = *reinterpret_cast<const uint32_t*>(r[32]);
    const unsigned op = insn >> 26, rs = (insn >> 21) & 31, ra = (insn >> 16) & 31, rb = (insn >> 11) & 31;
    const unsigned xo = (insn >> 1) & 0x3FF;
    int width = 0;
    bool update = false, reversed = false;
    switch (op) {
    case 38: width = 1; break;                 // stb
    case 39: width = 1, update = true; break;  // stbu
    case 44: width = 2; break;                 // sth
    case 45: width = 2, update = true; break;  // sthu
    case 36: width = 4; break;                 // stw
    case 37: width = 4, update = true; break;  // stwu
    case 31:
        switch (xo) {
        case 215: width = 1; break;                   // stbx
        case 247: width = 1, update = true; break;    // stbux
        case 407: width = 2; break;                   // sthx
        case 439: width = 2, update = true; break;    // sthux
        case 151: width = 4; break;                   // stwx
        case 183: width = 4, update = true; break;    // stwux
        case 918: width = 2, reversed = true; break;  // sthbrx
        case 662: width = 4, reversed = true; break;  // stwbrx
        default: return false;
        }
        break;
    default: return false;
    }
    // The effective address the instruction meant, from its own operands.
    const uint32_t base = (ra == 0 && !update) ? 0 : uint32_t(r[ra]);
    const uint32_t ea = op == 31 ? base + uint32_t(r[rb]) : base + uint32_t(int32_t(int16_t(insn & 0xFFFF)));
    if (ea != a) return false;
    uint32_t v = uint32_t(r[rs]);
    if (width == 1) v &= 0xFF;
    if (width == 2) v = reversed ? ((v & 0xFF) << 8 | (v >> 8 & 0xFF)) : (v & 0xFFFF);
    if (width == 4 && reversed) v = v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
    trap(a, width, v);
    if (update) r[ra] = ea;
    r[32] += 4;
    return true;
#else
    (void)context;
    return false;
#endif
}

uintptr_t pcOf(void* context) {
    FaultInfo f;
    readRegisters(context, &f);
    return f.pc;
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
    if (carriedOutStore(sig, si, context)) return;
    if (carriedOutBefore(sig, si, context)) return;
    sigjmp_buf* jump = tl_jump;
    if (!jump) {
        passOn(sig, si, context);
        return;
    }
    tl_jump = nullptr;
    tl_info->signal = sig;
    tl_info->dataAddress = reinterpret_cast<uintptr_t>(si->si_addr);
    readRegisters(context, tl_info);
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

void setStoreTrap(uintptr_t begin, uintptr_t end, StoreTrap trap) {
    g_trap.store(nullptr);
    g_trapBegin.store(begin);
    g_trapEnd.store(end);
    g_trap.store(trap);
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

void* holdFaultPoint() {
    void* held = tl_jump;
    tl_jump = nullptr;
    return held;
}

void resumeFaultPoint(void* held) { tl_jump = static_cast<sigjmp_buf*>(held); }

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

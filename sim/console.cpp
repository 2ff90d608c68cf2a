// The kernel's console: printf and logMsg as the simulated firmware exports them to modules.
// Every line a module prints appears on camsim's console (Config::console, standard output by
// default) prefixed with the name of the task that printed it ("tApp: hello"), and in the trace
// as "console tApp: hello". Output is collected per task until a newline, so that lines of two
// tasks never mix; what is left at the end of a call without a newline waits for the next one.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "sim/console.h"
#include "sim/kernel.h"
#include "sim/simulator.h"

namespace sim {

void Console::write(const char* text) {
    const std::string who = kernel_.callerName();
    std::string& line = pending_[who];
    for (const char* c = text; *c; ++c) {
        if (*c != '\n') {
            line += *c;
            continue;
        }
        kernel_.log("console " + who + ": " + line);
        if (out_) {
            std::fprintf(out_, "%s: %s\n", who.c_str(), line.c_str());
            std::fflush(out_);
        }
        line.clear();
    }
}

} // namespace sim

namespace {

// An unfinished line belongs to its boot: it does not carry over into the next camera's console.
void emit(const char* text) {
    if (sim::Simulator* s = sim::current()) s->console().write(text); // no camera: no console
}

std::string vformat(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return "";
    if (size_t(n) < sizeof small) return small;
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    big.resize(size_t(n));
    return big;
}

} // namespace

extern "C" int sim_printf(const char* fmt, ...) {
    if (!fmt) return -1;
    va_list ap;
    va_start(ap, fmt);
    const std::string text = vformat(fmt, ap);
    va_end(ap);
    emit(text.c_str());
    return int(text.size());
}

// logMsg(fmt, a1..a6): the message formatted with its six int arguments, as one console line.
extern "C" int logMsg(const char* fmt, int a1, int a2, int a3, int a4, int a5, int a6) {
    if (!fmt) return -1;
    char buf[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int n = std::snprintf(buf, sizeof buf, fmt, a1, a2, a3, a4, a5, a6);
#pragma GCC diagnostic pop
    if (n < 0) return -1;
    std::string text(buf);
    if (text.empty() || text.back() != '\n') text += '\n';
    emit(text.c_str());
    return n;
}

// The kernel's console: printf and logMsg as the simulated firmware exports them to modules.
// Every line a module prints appears on camsim's console (Config::console, standard output by
// default) prefixed with the name of the task that printed it ("tApp: hello"), and in the trace
// as "console tApp: hello". Output is collected per task until a newline, so that lines of two
// tasks never mix; what is left at the end of a call without a newline waits for the next one.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "sim/kernel.h"
#include "sim/simulator.h"

namespace {

using Pending = std::map<std::string, std::string>; // the unfinished line of each task

void emit(const char* text) {
    sim::Simulator* s = sim::current();
    if (!s) return; // no camera: no console
    // Per boot (an unfinished line does not carry over into the next camera's console).
    std::shared_ptr<void>& slot = s->extension("console");
    if (!slot) slot = std::make_shared<Pending>();
    const std::string who = s->kernel().callerName();
    std::string& line = (*static_cast<Pending*>(slot.get()))[who];
    for (const char* c = text; *c; ++c) {
        if (*c != '\n') {
            line += *c;
            continue;
        }
        s->kernel().log("console " + who + ": " + line);
        if (FILE* out = s->config().console) {
            std::fprintf(out, "%s: %s\n", who.c_str(), line.c_str());
            std::fflush(out);
        }
        line.clear();
    }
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

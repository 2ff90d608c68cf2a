// The kernel's console of one booted camera (Simulator::console()): printf and logMsg, as the
// simulated firmware exports them to modules, end up here (console.cpp).
#ifndef SIM_CONSOLE_H
#define SIM_CONSOLE_H

#include <cstdio>
#include <map>
#include <string>

namespace sim {

class Kernel;

class Console {
public:
    Console(Kernel& kernel, FILE* out) : kernel_(kernel), out_(out) {}
    // Adds text printed by the calling task; every finished line goes to the trace and to out.
    void write(const char* text);

private:
    Kernel& kernel_;
    FILE* out_;
    std::map<std::string, std::string> pending_; // the unfinished line of each task
};

} // namespace sim

#endif

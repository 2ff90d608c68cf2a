// loadModule(fd, symFlag): the kernel's module loader. Reads the whole object from a file
// descriptor of the simulated kernel and links it against sysSymTbl (module_loader.cpp).
#include <string>
#include <vector>

#include "sim/files.h"
#include "sim/modload/module_loader.h"
#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h" // last: after every host header

namespace {
// The module's name in reports and in the trace: the card path it was opened with.
std::string module_name(int fd) {
    sim::Simulator* s = sim::current();
    const std::string path = s ? s->card().pathOf(fd) : std::string();
    return path.empty() ? "module on fd " + std::to_string(fd) : path;
}
// One trace line per call, so that the load order can be seen: "loadModule PATH: linked".
MODULE_ID traced(const std::string& name, MODULE_ID id) {
    if (sim::Simulator* s = sim::current()) s->kernel().log("loadModule " + name + (id ? ": linked" : ": refused"));
    return id;
}
} // namespace

extern "C" MODULE_ID loadModule(int fd, int symFlag) {
    sim::Simulator* s = sim::current();
    if (fd < 0 && s && !s->card().lastFailedOpen().empty()) {
        // The -1 of an open that failed: the module is named by the path that could not be opened.
        const std::string path = s->card().lastFailedOpen();
        sim::modload::report(path + ": cannot be opened");
        return traced(path, nullptr);
    }
    const std::string name = module_name(fd);
    std::vector<uint8_t> bytes;
    char chunk[16384];
    for (;;) {
        const int n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            sim::modload::report(name + ": read error");
            return traced(name, nullptr);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > sim::modload::kMaxModuleFileBytes) {
            sim::modload::report(name + ": module larger than 64 MB");
            return traced(name, nullptr);
        }
    }
    return traced(name, sim::modload::load_module_bytes(bytes.data(), bytes.size(), name, symFlag));
}

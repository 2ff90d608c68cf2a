// loadModule(fd, symFlag): the kernel's module loader. Reads the whole object from a file
// descriptor of the simulated kernel and links it against sysSymTbl (module_loader.cpp).
#include <string>
#include <vector>

#include "sim/modload/module_loader.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h" // last: after every host header

extern "C" MODULE_ID loadModule(int fd, int symFlag) {
    const std::string name = "module on fd " + std::to_string(fd);
    std::vector<uint8_t> bytes;
    char chunk[16384];
    for (;;) {
        const int n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            sim::modload::report(name + ": read error");
            return nullptr;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > sim::modload::kMaxModuleFileBytes) {
            sim::modload::report(name + ": module larger than 64 MB");
            return nullptr;
        }
    }
    return sim::modload::load_module_bytes(bytes.data(), bytes.size(), name, symFlag);
}

// Host half of the front end's module linking: reading a module file of the host.
#include <fstream>

#include "sim/modload/module_loader.h"

namespace sim::modload {

bool read_host_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot open the module file";
        return false;
    }
    out->clear();
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        out->insert(out->end(), buf, buf + in.gcount());
        if (out->size() > kMaxModuleFileBytes) {
            if (error) *error = path + ": module file larger than 64 MB";
            return false;
        }
    }
    if (in.bad()) {
        if (error) *error = path + ": read error";
        return false;
    }
    return true;
}

} // namespace sim::modload

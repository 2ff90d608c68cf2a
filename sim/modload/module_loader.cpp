// Module loading into the running system: the kernel's loadModule core (against sysSymTbl) and
// the front end's linking of a module file against the firmware's exports. See module_loader.h.
#include "sim/modload/module_loader.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/files.h"
#include "sim/kernel.h"
#include "sim/memory.h"
#include "sim/modload/exports.h"
#include "sim/modload/symtab.h"
#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

struct vx_module {
    std::unique_ptr<sim::modload::LinkedImage> image;
    std::vector<std::string> names;    // storage of the record names (never resized after use)
    std::unique_ptr<SYMBOL[]> records; // linked into sysSymTbl in place
    uint16_t group = 0;
};

namespace sim {
namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::list<std::unique_ptr<vx_module>>& loaded() {
    static std::list<std::unique_ptr<vx_module>> l;
    return l;
}
std::list<std::unique_ptr<LinkedModule>>& linked() {
    static std::list<std::unique_ptr<LinkedModule>> l;
    return l;
}
uint16_t next_group = 1;

std::function<void(const std::string&)>& reporter() {
    static std::function<void(const std::string&)> r = [](const std::string& line) {
        std::fprintf(stderr, "module loader: %s\n", line.c_str());
    };
    return r;
}
std::string& last_line() {
    static std::string s;
    return s;
}

// Module memory is memory the simulator knows: device models may be pointed into it (a
// transmit buffer in a module's static data).
void register_region(const modload::LinkedImage& image) {
    if (Simulator* s = current())
        s->memory().addRegion(image.memory.data(), image.memory.size(), "module " + image.name);
}

// With --symbols (Config::symbolsEcho), each module's placement as a debugger line.
void announce(const modload::LinkedImage& image) {
    Simulator* s = current();
    if (!s || !s->config().symbolsEcho) return;
    std::string host = image.name;
    if (host.rfind("/B/", 0) == 0 || host == "/B") host = s->card().resolve(host.c_str());
    std::fprintf(s->config().symbolsEcho, "%s\n", modload::debugger_line(image, host.empty() ? image.name : host).c_str());
    std::fflush(s->config().symbolsEcho);
}

SYM_TYPE record_type(const modload::ModuleSymbol& s) {
    SYM_TYPE t = s.kind == modload::SymbolKind::Text   ? symtab::kText
                 : s.kind == modload::SymbolKind::Data ? symtab::kData
                 : s.kind == modload::SymbolKind::Bss  ? symtab::kBss
                                                       : symtab::kAbsolute;
    return SYM_TYPE(t | (s.global ? symtab::kExternal : 0));
}

} // namespace

void* LinkedModule::symbol(const std::string& name) const {
    const uint32_t a = image ? image->find(name) : 0;
    return reinterpret_cast<void*>(uintptr_t(a));
}

LinkedModule* link_module_bytes(const uint8_t* data, size_t size, const std::string& name,
                                std::string* error) {
    modload::Resolver resolve = [](const std::string& n, uint32_t* a) {
        // The newest module that defines the name wins, then the firmware.
        for (auto it = linked().rbegin(); it != linked().rend(); ++it) {
            const uint32_t v = (*it)->image->find(n);
            if (v) {
                *a = v;
                return true;
            }
        }
        return find_export(n, a);
    };
    std::lock_guard<std::mutex> g(lock());
    modload::LinkResult r = modload::link_object(data, size, name, resolve);
    if (!r.ok()) {
        if (error) *error = r.error;
        return nullptr;
    }
    auto m = std::make_unique<LinkedModule>();
    m->path = name;
    m->image = std::move(r.image);
    register_region(*m->image);
    announce(*m->image);
    linked().push_back(std::move(m));
    return linked().back().get();
}

LinkedModule* link_module_file(const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!modload::read_host_file(path, &bytes, error)) return nullptr;
    return link_module_bytes(bytes.data(), bytes.size(), path, error);
}

} // namespace sim

namespace sim::modload {

void set_report(std::function<void(const std::string&)> r) {
    std::lock_guard<std::mutex> g(lock());
    reporter() = std::move(r);
}

void report(const std::string& line) {
    std::function<void(const std::string&)> r;
    {
        std::lock_guard<std::mutex> g(lock());
        last_line() = line;
        r = reporter();
    }
    if (r) r(line);
    if (Simulator* s = current()) s->kernel().log("module loader: " + line);
}

void for_each_module(const std::function<void(const LinkedImage&)>& fn) {
    std::lock_guard<std::mutex> g(lock());
    for (auto& m : linked()) fn(*m->image);
    for (auto& m : loaded()) fn(*m->image);
}

const std::string& last_report() { return last_line(); }

MODULE_ID load_module_bytes(const uint8_t* data, size_t size, const std::string& name, int symFlag) {
    if (!symtab::is_live(sysSymTbl)) {
        report(name + ": no system symbol table to link against");
        return nullptr;
    }
    // Undefined references bind to global and weak definitions only, as the camera's loader
    // binds them; the file-local records of other modules stay out of reach.
    Resolver resolve = [](const std::string& n, uint32_t* a) {
        char* value = nullptr;
        if (!symtab::find_global(sysSymTbl, n.c_str(), &value)) return false;
        *a = uint32_t(uintptr_t(value));
        return true;
    };
    LinkResult r = link_object(data, size, name, resolve);
    if (!r.ok()) {
        std::string line = r.error;
        for (const std::string& n : r.missing)
            if (symFindByName(sysSymTbl, n.c_str(), nullptr, nullptr) == OK)
                line += " (" + n + " is defined only file-local in another module)";
        report(line);
        return nullptr;
    }
    auto m = std::make_unique<vx_module>();
    m->image = std::move(r.image);
    register_region(*m->image);
    announce(*m->image);
    const bool locals = (symFlag & 0x4) != 0, globals = (symFlag & 0x8) != 0;
    std::vector<const ModuleSymbol*> chosen;
    for (const ModuleSymbol& s : m->image->symbols)
        if (s.global ? globals : locals) chosen.push_back(&s);
    m->names.reserve(chosen.size());
    for (const ModuleSymbol* s : chosen) m->names.push_back(s->name);
    m->records.reset(new SYMBOL[chosen.size() ? chosen.size() : 1]());
    {
        std::lock_guard<std::mutex> g(lock());
        m->group = next_group++;
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        SYMBOL& rec = m->records[i];
        rec.name = const_cast<char*>(m->names[i].c_str());
        rec.value = reinterpret_cast<char*>(uintptr_t(chosen[i]->address));
        rec.group = m->group;
        rec.type = record_type(*chosen[i]);
        if (symTblAdd(sysSymTbl, &rec) != OK) report(name + ": symbol " + m->names[i] + " not added");
    }
    report(name + ": linked, " + std::to_string(chosen.size()) + " symbols added");
    std::lock_guard<std::mutex> g(lock());
    loaded().push_back(std::move(m));
    return loaded().back().get();
}

std::string debugger_line(const LinkedImage& image, const std::string& hostFile) {
    char buf[64];
    std::string text, rest;
    for (const PlacedSection& sec : image.sections) {
        if (sec.size == 0) continue;
        std::snprintf(buf, sizeof buf, "0x%08x", unsigned(sec.address));
        if (sec.name == ".text" && text.empty()) text = buf;
        else rest += " -s " + sec.name + " " + buf;
    }
    if (text.empty()) text = "0x0";
    return "add-symbol-file " + hostFile + " " + text + rest;
}

std::string describe_address(uint32_t a) {
    std::string out;
    for_each_module([&](const LinkedImage& m) {
        if (!out.empty() || !m.contains(a)) return;
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s + 0x%x", m.name.c_str(), unsigned(a - uint32_t(uintptr_t(m.memory.data()))));
        out = buf;
        for (const PlacedSection& sec : m.sections)
            if (a >= sec.address && a - sec.address < std::max<uint32_t>(sec.size, 1)) {
                std::snprintf(buf, sizeof buf, " (%s + 0x%x", sec.name.c_str(), unsigned(a - sec.address));
                out += buf;
                const ModuleSymbol* best = nullptr;
                for (const ModuleSymbol& s : m.symbols)
                    if (s.kind != SymbolKind::Abs && s.address <= a && s.address >= sec.address &&
                        (!best || s.address > best->address))
                        best = &s;
                if (best) {
                    std::snprintf(buf, sizeof buf, ", in %s + 0x%x", best->name.c_str(), unsigned(a - best->address));
                    out += buf;
                }
                out += ")";
                break;
            }
    });
    return out;
}

const LinkedImage* module_image(MODULE_ID id) { return id ? id->image.get() : nullptr; }

void unload_all_modules() {
    std::lock_guard<std::mutex> g(lock());
    if (Simulator* s = current()) {
        for (auto& m : linked()) s->memory().removeRegion(m->image->memory.data());
        for (auto& m : loaded()) s->memory().removeRegion(m->image->memory.data());
    }
    loaded().clear();
    linked().clear();
}

} // namespace sim::modload

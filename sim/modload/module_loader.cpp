// Module loading into the running system: the kernel's loadModule core (against sysSymTbl) and
// the front end's linking of a module file against the firmware's exports. See module_loader.h.
#include "sim/modload/module_loader.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <vector>

#include "sim/files.h"
#include "sim/kernel.h"
#include "sim/memory.h"
#include "sim/modload/exports.h"
#include "sim/modload/symtab.h"
#include "sim/simulator.h"

// Links modules into a booted camera along two routes that share link_object and Modules::added.
// Modules::link serves the front end and binds names to earlier linked modules, then to firmware
// exports; Modules::load serves loadModule, binds names through sysSymTbl and adds the new
// module's symbols there for later loads. The results are kept in linked_ and loaded_, which own
// the images, and the pointers handed out refer into them. The free functions find the current
// camera and forward to its Modules; describe and debugger_line turn placements back into readable
// text.
#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

// Backs the records that sysSymTbl links to directly: each record points to a string in names and
// holds an address inside image. All three must therefore stay alive and in place while the table
// uses the records.
struct vx_module {
    std::unique_ptr<sim::modload::LinkedImage> image;
    std::vector<std::string> names;    // storage of the record names (never resized after use)
    std::unique_ptr<SYMBOL[]> records; // linked into sysSymTbl in place
    uint16_t group = 0;
};

namespace sim {
namespace {

// Combines a kind with the external bit: a global function gives kText | kExternal, a file-local
// one just kText. A kind other than the first three becomes absolute.
SYM_TYPE record_type(const modload::ModuleSymbol& s) {
    SYM_TYPE t = s.kind == modload::SymbolKind::Text   ? symtab::kText
                 : s.kind == modload::SymbolKind::Data ? symtab::kData
                 : s.kind == modload::SymbolKind::Bss  ? symtab::kBss
                                                       : symtab::kAbsolute;
    return SYM_TYPE(t | (s.global ? symtab::kExternal : 0));
}

void print_report(const std::string& line) { std::fprintf(stderr, "module loader: %s\n", line.c_str()); }

} // namespace

// Gives null both for a module without an image and for a name that find does not know.
void* LinkedModule::symbol(const std::string& name) const {
    const uint32_t a = image ? image->find(name) : 0;
    return reinterpret_cast<void*>(uintptr_t(a));
}

Modules::Modules(Simulator& camera) : camera_(camera) {}

// Defined below vx_module because destroying the loaded modules needs its complete type.
Modules::~Modules() = default;

// A module just linked: its memory is memory the simulator knows (device models may be pointed
// into it, a transmit buffer in a module's static data), and with --symbols
// (Config::symbolsEcho) its placement is printed as a debugger line.
void Modules::added(const modload::LinkedImage& image) {
    camera_.memory().addRegion(image.memory.data(), image.memory.size(), "module " + image.name);
    FILE* echo = camera_.config().symbolsEcho;
    if (!echo) return;
    std::string host = image.name;
    // A debugger needs the host's file, so a card path is translated first; "/B/app.o" is,
    // "/BC/app.o" is not. If the translation comes back empty, the module's own name is printed.
    if (host.rfind("/B/", 0) == 0 || host == "/B") host = camera_.card().resolve(host.c_str());
    std::fprintf(echo, "%s\n", modload::debugger_line(image, host.empty() ? image.name : host).c_str());
    std::fflush(echo);
}

// Only names the object leaves undefined reach the resolver, so a module's own definitions win
// over those of other modules. On failure linked_ is unchanged; on success the returned module
// stays owned by linked_.
LinkedModule* Modules::link(const uint8_t* data, size_t size, const std::string& name, std::string* error) {
    modload::Resolver resolve = [this](const std::string& n, uint32_t* a) {
        // The newest module that defines the name wins, then the firmware.
        for (auto it = linked_.rbegin(); it != linked_.rend(); ++it) {
            const uint32_t v = (*it)->image->find(n);
            // find returns 0 for an absent name, so the search goes on to the next older module.
            if (v) {
                *a = v;
                return true;
            }
        }
        return find_export(n, a);
    };
    modload::LinkResult r = modload::link_object(data, size, name, resolve, modload::native_machine());
    if (!r.ok()) {
        if (error) *error = r.error;
        return nullptr;
    }
    auto m = std::make_unique<LinkedModule>();
    m->path = name;
    m->image = std::move(r.image);
    added(*m->image);
    linked_.push_back(std::move(m));
    return linked_.back().get();
}

LinkedModule* link_module_bytes(const uint8_t* data, size_t size, const std::string& name,
                                std::string* error) {
    Simulator* s = current();
    if (!s) {
        if (error) *error = name + ": no camera is booted to link into";
        return nullptr;
    }
    return s->modules().link(data, size, name, error);
}

// The path serves both as the file to read and as the module's name in messages.
LinkedModule* link_module_file(const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!modload::read_host_file(path, &bytes, error)) return nullptr;
    return link_module_bytes(bytes.data(), bytes.size(), path, error);
}

// The line goes to the configured callback, or to stderr without one, and in both cases to the
// kernel log. It is stored first, so the callback already finds it in lastReport_.
void Modules::report(const std::string& line) {
    lastReport_ = line;
    if (camera_.config().moduleReport) camera_.config().moduleReport(line);
    else print_report(line);
    camera_.kernel().log("module loader: " + line);
}

// Front-end modules come before those of loadModule, each group in the order of loading.
void Modules::forEach(const std::function<void(const modload::LinkedImage&)>& fn) const {
    for (auto& m : linked_) fn(*m->image);
    for (auto& m : loaded_) fn(*m->image);
}

MODULE_ID Modules::load(const uint8_t* data, size_t size, const std::string& name, int symFlag) {
    using namespace modload;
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
    LinkResult r = link_object(data, size, name, resolve, native_machine());
    if (!r.ok()) {
        std::string line = r.error;
        // These names failed the global lookup in the resolver, so a hit in this wider search
        // means that only a local definition exists. The added text explains why a symbol that is
        // visibly in the table was not used.
        for (const std::string& n : r.missing)
            if (symFindByName(sysSymTbl, n.c_str(), nullptr, nullptr) == OK)
                line += " (" + n + " is defined only file-local in another module)";
        report(line);
        return nullptr;
    }
    auto m = std::make_unique<vx_module>();
    m->image = std::move(r.image);
    added(*m->image);
    // Bit 0x4 selects locals and 0x8 globals: 0xC adds both, 0 adds none. The flag affects only
    // the table entries; the module is linked either way.
    const bool locals = (symFlag & 0x4) != 0, globals = (symFlag & 0x8) != 0;
    std::vector<const ModuleSymbol*> chosen;
    for (const ModuleSymbol& s : m->image->symbols)
        if (s.global ? globals : locals) chosen.push_back(&s);
    // Record names point into these strings, and moving a short string changes its c_str(). The
    // vector is therefore filled completely before the loop below takes the pointers.
    m->names.reserve(chosen.size());
    for (const ModuleSymbol* s : chosen) m->names.push_back(s->name);
    m->records.reset(new SYMBOL[chosen.size() ? chosen.size() : 1]());
    // The records of one module share this number, which ties them to it in the table.
    m->group = nextGroup_++;
    for (size_t i = 0; i < chosen.size(); ++i) {
        SYMBOL& rec = m->records[i];
        rec.name = const_cast<char*>(m->names[i].c_str());
        rec.value = reinterpret_cast<char*>(uintptr_t(chosen[i]->address));
        rec.group = m->group;
        rec.type = record_type(*chosen[i]);
        // A symbol that cannot be added is reported, but the module stays loaded.
        if (symTblAdd(sysSymTbl, &rec) != OK) report(name + ": symbol " + m->names[i] + " not added");
    }
    report(name + ": linked, " + std::to_string(chosen.size()) + " symbols added");
    loaded_.push_back(std::move(m));
    return loaded_.back().get();
}

// With the block at 0x10000, .text at 0x10040 and foo at 0x10060, address 0x10068 in app.o gives
// "app.o + 0x68 (.text + 0x28, in foo + 0x8)". An address outside the modules gives an empty
// string.
std::string Modules::describe(uint32_t a) const {
    using namespace modload;
    std::string out;
    forEach([&](const LinkedImage& m) {
        // forEach cannot be stopped early, so a filled out makes the remaining modules fall
        // through.
        if (!out.empty() || !m.contains(a)) return;
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s + 0x%x", m.name.c_str(), unsigned(a - uint32_t(uintptr_t(m.memory.data()))));
        out = buf;
        for (const PlacedSection& sec : m.sections)
            if (a >= sec.address && a - sec.address < std::max<uint32_t>(sec.size, 1)) {
                std::snprintf(buf, sizeof buf, " (%s + 0x%x", sec.name.c_str(), unsigned(a - sec.address));
                out += buf;
                const ModuleSymbol* best = nullptr;
                // Picks the closest symbol at or below the address within the section; of several
                // at one address the first stays. Absolute symbols are plain numbers, not places
                // in the module.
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

} // namespace sim

namespace sim::modload {

MODULE_ID load_module_bytes(const uint8_t* data, size_t size, const std::string& name, int symFlag) {
    Simulator* s = current();
    return s ? s->modules().load(data, size, name, symFlag) : nullptr;
}

// Without a booted camera there is no callback or log, so the line goes to stderr alone.
void report(const std::string& line) {
    if (Simulator* s = current()) s->modules().report(line);
    else print_report(line);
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
    // Keeps the positional address present when the module has no code in .text, so the options
    // after it are not misread.
    if (text.empty()) text = "0x0";
    return "add-symbol-file " + hostFile + " " + text + rest;
}

const LinkedImage* module_image(MODULE_ID id) { return id ? id->image.get() : nullptr; }

} // namespace sim::modload

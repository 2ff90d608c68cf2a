// The kernel's symbol tables: hashed chains of 16-byte SYMBOL records linked in place.
// See symtab.h for the principle of operation.
#include "sim/modload/symtab.h"

#include <cstring>
#include <memory>
#include <vector>

#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

struct vx_symtab {
    int log2_buckets = 0;
    bool same_name_ok = false;
    size_t count = 0;
    std::vector<SYMBOL*> buckets;
};

// The system partition: the kernel's memory partition id. Tables are taken from the host heap,
// which stands for it. sysSymTbl and memSysPartId are firmware data words that modules link
// against by address, so they are one variable each for the process; every boot and teardown
// sets sysSymTbl back to null.
struct vx_partition {
    int unused;
};

namespace {
vx_partition system_partition{0};

// The booted camera's tables, or null.
sim::SymbolTables* tables() {
    sim::Simulator* s = sim::current();
    return s ? &s->symbolTables() : nullptr;
}

bool live(SYMTAB_ID t) {
    sim::SymbolTables* all = tables();
    return all && all->isLive(t);
}

uint32_t hash_name(const char* name, int log2) {
    uint32_t h = 2166136261u; // FNV-1a
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = (h ^ *p) * 16777619u;
    return h & ((1u << log2) - 1);
}
} // namespace

extern "C" {

SYMTAB_ID sysSymTbl = nullptr;
PART_ID memSysPartId = &system_partition;

SYMTAB_ID symTblCreate(int hashSizeLog2, int sameNameOk, PART_ID symPartId) {
    sim::SymbolTables* all = tables();
    if (!all || hashSizeLog2 < 1 || hashSizeLog2 > 16 || symPartId == nullptr) return nullptr;
    return all->create(hashSizeLog2, sameNameOk != 0);
}

STATUS symTblAdd(SYMTAB_ID t, SYMBOL* sym) {
    if (!live(t) || sym == nullptr || sym->name == nullptr) return ERROR;
    SYMBOL*& head = t->buckets[hash_name(sym->name, t->log2_buckets)];
    if (!t->same_name_ok) {
        for (SYMBOL* s = head; s; s = s->next)
            if (std::strcmp(s->name, sym->name) == 0) return ERROR;
    }
    sym->next = head;
    head = sym;
    ++t->count;
    return OK;
}

STATUS symTblDelete(SYMTAB_ID t) {
    sim::SymbolTables* all = tables();
    return all && all->retire(t) ? OK : ERROR;
}

STATUS symFindByName(SYMTAB_ID t, const char* name, char** pValue, SYM_TYPE* pType) {
    if (!live(t) || name == nullptr) return ERROR;
    for (SYMBOL* s = t->buckets[hash_name(name, t->log2_buckets)]; s; s = s->next) {
        if (std::strcmp(s->name, name) == 0) {
            if (pValue) *pValue = s->value;
            if (pType) *pType = s->type;
            return OK;
        }
    }
    return ERROR;
}

} // extern "C"

namespace sim::symtab {

bool is_live(SYMTAB_ID t) { return live(t); }

bool find_global(SYMTAB_ID t, const char* name, char** value) {
    if (!live(t) || name == nullptr) return false;
    for (SYMBOL* s = t->buckets[hash_name(name, t->log2_buckets)]; s; s = s->next) {
        if ((s->type & kExternal) && std::strcmp(s->name, name) == 0) {
            if (value) *value = s->value;
            return true;
        }
    }
    return false;
}

size_t count(SYMTAB_ID t) {
    return live(t) ? t->count : 0;
}

} // namespace sim::symtab

namespace sim {

SymbolTables::SymbolTables() { sysSymTbl = nullptr; }

SymbolTables::~SymbolTables() { sysSymTbl = nullptr; }

SYMTAB_ID SymbolTables::create(int log2Buckets, bool sameNameOk) {
    auto t = std::make_unique<vx_symtab>();
    t->log2_buckets = log2Buckets;
    t->same_name_ok = sameNameOk;
    t->buckets.assign(size_t(1) << log2Buckets, nullptr);
    made_.push_back(std::move(t));
    live_.insert(made_.back().get());
    return made_.back().get();
}

bool SymbolTables::retire(SYMTAB_ID t) {
    if (!isLive(t)) return false;
    // The records belong to whoever added them; only the table itself goes. Its shell stays
    // (empty), so that a table id is never handed out again, like task and semaphore ids.
    live_.erase(t);
    t->buckets.clear();
    t->buckets.shrink_to_fit();
    t->count = 0;
    return true;
}

} // namespace sim

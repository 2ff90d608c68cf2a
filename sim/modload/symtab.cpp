// The kernel's symbol tables: hashed chains of 16-byte SYMBOL records linked in place.
// See symtab.h for the principle of operation.
#include "sim/modload/symtab.h"

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

struct vx_symtab {
    int log2_buckets = 0;
    bool same_name_ok = false;
    size_t count = 0;
    std::vector<SYMBOL*> buckets;
};

// The system partition: the kernel's memory partition id. Tables are taken from the host heap,
// which stands for it.
struct vx_partition {
    int unused;
};

namespace {
vx_partition system_partition{0};

std::mutex& tables_lock() {
    static std::mutex m;
    return m;
}
std::set<SYMTAB_ID>& live_tables() {
    static std::set<SYMTAB_ID> s;
    return s;
}

std::vector<SYMTAB_ID>& retired_tables() { // deleted tables, kept so that ids stay unique
    static auto* v = new std::vector<SYMTAB_ID>; // never destroyed: the shells live to the end
    return *v;
}

bool live_locked(SYMTAB_ID t) { return t && live_tables().count(t) != 0; }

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
    if (hashSizeLog2 < 1 || hashSizeLog2 > 16 || symPartId == nullptr) return nullptr;
    SYMTAB_ID t = new vx_symtab;
    t->log2_buckets = hashSizeLog2;
    t->same_name_ok = sameNameOk != 0;
    t->buckets.assign(size_t(1) << hashSizeLog2, nullptr);
    std::lock_guard<std::mutex> g(tables_lock());
    live_tables().insert(t);
    return t;
}

STATUS symTblAdd(SYMTAB_ID t, SYMBOL* sym) {
    std::lock_guard<std::mutex> g(tables_lock());
    if (!live_locked(t) || sym == nullptr || sym->name == nullptr) return ERROR;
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
    std::lock_guard<std::mutex> g(tables_lock());
    if (!live_locked(t)) return ERROR;
    // The records belong to whoever added them; only the table itself goes. Its shell is
    // kept (empty), so that a table id is never handed out again, like task and semaphore ids.
    live_tables().erase(t);
    t->buckets.clear();
    t->buckets.shrink_to_fit();
    t->count = 0;
    retired_tables().push_back(t);
    return OK;
}

STATUS symFindByName(SYMTAB_ID t, const char* name, char** pValue, SYM_TYPE* pType) {
    std::lock_guard<std::mutex> g(tables_lock());
    if (!live_locked(t) || name == nullptr) return ERROR;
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

bool is_live(SYMTAB_ID t) {
    std::lock_guard<std::mutex> g(tables_lock());
    return live_locked(t);
}

bool find_global(SYMTAB_ID t, const char* name, char** value) {
    std::lock_guard<std::mutex> g(tables_lock());
    if (!live_locked(t) || name == nullptr) return false;
    for (SYMBOL* s = t->buckets[hash_name(name, t->log2_buckets)]; s; s = s->next) {
        if ((s->type & kExternal) && std::strcmp(s->name, name) == 0) {
            if (value) *value = s->value;
            return true;
        }
    }
    return false;
}

size_t count(SYMTAB_ID t) {
    std::lock_guard<std::mutex> g(tables_lock());
    return live_locked(t) ? t->count : 0;
}

void reset_system_table() {
    if (is_live(sysSymTbl)) symTblDelete(sysSymTbl);
    sysSymTbl = nullptr;
}

} // namespace sim::symtab

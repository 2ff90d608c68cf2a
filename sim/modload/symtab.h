// Kernel symbol tables as the simulator provides them (symTblCreate, symTblAdd, symTblDelete,
// symFindByName of platform/vxworks.h), plus what the simulator itself needs: the record types,
// a count for tests, and a check that an id names a live table.
//
// A table is a hash of 2^n buckets of singly linked SYMBOL records. symTblAdd links the caller's
// record in place (the record's link word belongs to the table from then on, nothing is copied),
// at the head of its bucket, so a lookup finds the most recently added symbol of a name first.
// Table ids are checked: a call on a null, deleted or made-up id fails with ERROR, and the id of
// a deleted table is never handed out again while the camera runs.
#ifndef SIM_MODLOAD_SYMTAB_H
#define SIM_MODLOAD_SYMTAB_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// The kernel's types, declared as platform/vxworks.h declares them. Host-side files include
// vxworks.h itself only after every host header (its run-time names would clash otherwise).
typedef unsigned char SYM_TYPE;
typedef struct vx_symtab* SYMTAB_ID;
typedef struct vx_module* MODULE_ID;
struct vx_symtab;
struct vx_symbol; // SYMBOL

namespace sim::symtab {

// Symbol types of the kernel's records: a section kind, plus kExternal for a global symbol.
constexpr SYM_TYPE kUndefined = 0x0;
constexpr SYM_TYPE kExternal = 0x1;
constexpr SYM_TYPE kAbsolute = 0x2;
constexpr SYM_TYPE kText = 0x4;
constexpr SYM_TYPE kData = 0x6;
constexpr SYM_TYPE kBss = 0x8;

bool is_live(SYMTAB_ID table);
// The linker's lookup: the most recently added record of name whose type has kExternal (a
// global or weak definition). File-local records, which symFindByName still finds, are passed
// over: an undefined reference never binds to another module's static.
bool find_global(SYMTAB_ID table, const char* name, char** value);
size_t count(SYMTAB_ID table); // 0 for a table that is not live

} // namespace sim::symtab

namespace sim {

// The symbol tables of one booted camera (Simulator::symbolTables()): every table made since
// boot, live or deleted, and the records the firmware's CreateSymtbl made. It all goes with the
// camera, and sysSymTbl reads null again. Without a booted camera there are no tables: every
// call fails.
class SymbolTables {
public:
    SymbolTables();
    ~SymbolTables();
    SymbolTables(const SymbolTables&) = delete;
    SymbolTables& operator=(const SymbolTables&) = delete;

    SYMTAB_ID create(int log2Buckets, bool sameNameOk);
    // Deletes a live table; its shell is kept until teardown, so that an id is never handed
    // out twice in a boot. False for an id that is not live.
    bool retire(SYMTAB_ID table);
    bool isLive(SYMTAB_ID table) const { return table && live_.count(table) != 0; }
    // The records of the firmware's CreateSymtbl (firmware_symtbl.cpp).
    std::unique_ptr<vx_symbol[]>& firmwareRecords() { return firmwareRecords_; }

private:
    std::vector<std::unique_ptr<vx_symtab>> made_; // every table of this boot
    std::set<SYMTAB_ID> live_;
    std::unique_ptr<vx_symbol[]> firmwareRecords_;
};

} // namespace sim

#endif

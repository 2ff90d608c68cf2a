// Kernel symbol tables as the simulator provides them (symTblCreate, symTblAdd, symTblDelete,
// symFindByName of platform/vxworks.h), plus what the simulator itself needs: the record types,
// a count for tests, and a check that an id names a live table.
//
// A table is a hash of 2^n buckets of singly linked SYMBOL records. symTblAdd links the caller's
// record in place (the record's link word belongs to the table from then on, nothing is copied),
// at the head of its bucket, so a lookup finds the most recently added symbol of a name first.
// Table ids are checked: a call on a null, deleted or made-up id fails with ERROR, and the id of
// a deleted table is never handed out again.
#ifndef SIM_MODLOAD_SYMTAB_H
#define SIM_MODLOAD_SYMTAB_H

#include <cstddef>
#include <cstdint>

// The kernel's types, declared as platform/vxworks.h declares them. Host-side files include
// vxworks.h itself only after every host header (its run-time names would clash otherwise).
typedef unsigned char SYM_TYPE;
typedef struct vx_symtab* SYMTAB_ID;
typedef struct vx_module* MODULE_ID;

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
// Boot: deletes a system table an earlier boot left and sets sysSymTbl to null.
void reset_system_table();

} // namespace sim::symtab

#endif

// The kernel's symbol tables: records linked in place, newest of a name found first, checked ids.
#include <gtest/gtest.h>

#include <memory>

#include "sim/modload/symtab.h"
#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h" // last: after every host header

namespace {

// The tables belong to a booted camera.
class SymbolTable : public ::testing::Test {
protected:
    std::unique_ptr<sim::Simulator> camera_ = std::make_unique<sim::Simulator>(sim::Config{});
};

SYMBOL make(const char* name, uintptr_t value, SYM_TYPE type = 5) {
    SYMBOL s{};
    s.name = const_cast<char*>(name);
    s.value = reinterpret_cast<char*>(value);
    s.type = type;
    return s;
}

TEST_F(SymbolTable, RecordsAreLinkedInPlaceAndTheNewestNameWins) {
    SYMTAB_ID t = symTblCreate(8, 1, memSysPartId);
    ASSERT_NE(t, nullptr);
    SYMBOL first = make("twice", 0x1000), second = make("twice", 0x2000, 7), other = make("other", 0x3000);
    ASSERT_EQ(symTblAdd(t, &first), OK);
    ASSERT_EQ(symTblAdd(t, &other), OK);
    ASSERT_EQ(symTblAdd(t, &second), OK);
    EXPECT_EQ(sim::symtab::count(t), 3u);

    char* value = nullptr;
    SYM_TYPE type = 0;
    ASSERT_EQ(symFindByName(t, "twice", &value, &type), OK);
    EXPECT_EQ(value, reinterpret_cast<char*>(0x2000));
    EXPECT_EQ(type, 7);
    // In place: the table owns the link word of the caller's record, nothing was copied.
    EXPECT_EQ(second.next, &first);
    // A change to a linked record is seen by the next lookup.
    second.value = reinterpret_cast<char*>(0x2222);
    ASSERT_EQ(symFindByName(t, "twice", &value, nullptr), OK);
    EXPECT_EQ(value, reinterpret_cast<char*>(0x2222));

    EXPECT_EQ(symFindByName(t, "absent", &value, &type), ERROR);
    EXPECT_EQ(symFindByName(t, "twic", &value, &type), ERROR);
    EXPECT_EQ(symTblDelete(t), OK);
}

TEST_F(SymbolTable, DuplicatesAreRefusedWhenTheTableSaysSo) {
    SYMTAB_ID t = symTblCreate(4, 0, memSysPartId);
    ASSERT_NE(t, nullptr);
    SYMBOL a = make("name", 1), b = make("name", 2);
    EXPECT_EQ(symTblAdd(t, &a), OK);
    EXPECT_EQ(symTblAdd(t, &b), ERROR);
    EXPECT_EQ(sim::symtab::count(t), 1u);
    EXPECT_EQ(symTblDelete(t), OK);
}

TEST_F(SymbolTable, NullDeletedAndBadArgumentsFailCleanly) {
    SYMBOL a = make("x", 1);
    char* value = nullptr;
    SYM_TYPE type = 0;
    EXPECT_EQ(symTblAdd(nullptr, &a), ERROR);
    EXPECT_EQ(symFindByName(nullptr, "x", &value, &type), ERROR);
    EXPECT_EQ(symTblDelete(nullptr), ERROR);

    SYMTAB_ID t = symTblCreate(8, 1, memSysPartId);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(symTblAdd(t, nullptr), ERROR);
    SYMBOL unnamed = make(nullptr, 1);
    EXPECT_EQ(symTblAdd(t, &unnamed), ERROR);
    EXPECT_EQ(symFindByName(t, nullptr, &value, &type), ERROR);
    EXPECT_EQ(symTblDelete(t), OK);
    // The id is dead now: every call on it fails instead of touching freed memory.
    EXPECT_FALSE(sim::symtab::is_live(t));
    EXPECT_EQ(symTblAdd(t, &a), ERROR);
    EXPECT_EQ(symFindByName(t, "x", &value, &type), ERROR);
    EXPECT_EQ(symTblDelete(t), ERROR);

    EXPECT_EQ(symTblCreate(0, 1, memSysPartId), nullptr);
    EXPECT_EQ(symTblCreate(8, 1, nullptr), nullptr);
}

TEST_F(SymbolTable, SystemTableIsNullUntilCreated) {
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_NE(memSysPartId, nullptr);
}

// Tables go with the camera: sysSymTbl reads null after teardown and at the next boot, and
// without a camera no table can be made.
TEST_F(SymbolTable, TablesGoWithTheCamera) {
    sysSymTbl = symTblCreate(8, 1, memSysPartId);
    ASSERT_NE(sysSymTbl, nullptr);
    SYMTAB_ID old = sysSymTbl;
    camera_.reset();
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_FALSE(sim::symtab::is_live(old));
    EXPECT_EQ(symTblCreate(8, 1, memSysPartId), nullptr);
    camera_ = std::make_unique<sim::Simulator>(sim::Config{});
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_FALSE(sim::symtab::is_live(old));
}

} // namespace

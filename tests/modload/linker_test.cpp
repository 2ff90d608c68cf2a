// The module linker on real objects made by the compiler: fixture modules, `ld -r` output and the
// inflate code of Debian's position-independent 32-bit zlib; loadModule against sysSymTbl; and the
// module link check (every undefined symbol of a module object is a firmware export).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <cctype>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/modload/exports.h"
#include "sim/modload/module_loader.h"
#include "sim/modload/symtab.h"
#include "sim/memory.h"
#include "sim/simulator.h"
#include "tests/support/programs.h"

// The definition has to stand above the include below, because the preprocessor only honours a
// macro from the point where it is defined.
#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h" // last: after every host header

namespace {

// Takes the bare fixture name: "module_a" becomes FIXTURE_DIR/module_a.o. Whether the file exists
// is left to the caller.
std::string fixture(const std::string& name) { return std::string(FIXTURE_DIR) + "/" + name + ".o"; }


// Returns a set, so a test compares the names without regard to their order. A message without
// such a list gives the empty set, and a comparison with expected names then fails in the ordinary
// way.
std::set<std::string> missing_names(const std::string& error) {
    // "...: undefined symbols: a, b"
    std::set<std::string> out;
    // Searched without a plural ending, so that it matches both "undefined symbol: calls" and
    // "undefined symbols: a, b".
    const size_t at = error.find("undefined symbol");
    if (at == std::string::npos) return out;
    // The search for the colon starts at the match, which skips earlier colons such as the one
    // after the file name. The 2 steps over the colon and the space.
    std::stringstream ss(error.substr(error.find(": ", at) + 2));
    // Splitting "a, b" at the comma gives "a" and " b"; the leading space is dropped before the
    // insert. Text after the last name would stay attached to it, so this suits messages that end
    // with their list.
    std::string n;
    while (std::getline(ss, n, ',')) out.insert(n.substr(n.find_first_not_of(' ')));
    return out;
}

using Entry = int (*)(void);

// Modules are linked into a booted camera; the loader's messages are collected.
class Linker : public ::testing::Test {
protected:
    // Each test starts on a fresh camera with the default configuration. A test that needs another
    // one calls boot() again, which replaces the camera.
    void SetUp() override { boot(sim::Config{}); }
    // Takes the configuration by value, because it adds its own report hook before the simulator
    // sees it.
    void boot(sim::Config c) {
        // The old simulator is destroyed before the new one is built. Assigning over it directly
        // would construct the second while the first still exists.
        camera_.reset();
        c.moduleReport = [this](const std::string& l) { reports.push_back(l); };
        camera_ = std::make_unique<sim::Simulator>(c);
    }
    sim::Simulator& camera() { return *camera_; }
    const std::string& last_report() { return camera_->modules().lastReport(); }
    // Declared before camera_ and therefore destroyed after it, so the hook that boot() installs
    // never appends to a dead vector. A new boot does not clear it: messages add up over the whole
    // test.
    std::vector<std::string> reports;
    std::unique_ptr<sim::Simulator> camera_;
};

// B takes a_table, a_sum and a_name from A, so A has to be linked first. The next test tries B
// alone.
TEST_F(Linker, ModulesLinkedInOrderRunAndBindToEachOther) {
    std::string err;
    sim::LinkedModule* a = sim::link_module_file(fixture("module_a"), &err);
    ASSERT_NE(a, nullptr) << err;
    sim::LinkedModule* b = sim::link_module_file(fixture("module_b"), &err);
    ASSERT_NE(b, nullptr) << err;
    // The symbol's address is cast to a function pointer and called in this process, so the
    // fixtures must be built for the machine that runs the test.
    auto entry = reinterpret_cast<Entry>(b->symbol("entry"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), 2148);
    // B's pointer variable holds the address of A's table element 2.
    int** pointer = static_cast<int**>(b->symbol("b_pointer"));
    ASSERT_NE(pointer, nullptr);
    // The + 2 counts ints, so the expected address is 8 bytes past a_table. This checks a
    // relocation that carries an offset as well as a symbol.
    EXPECT_EQ(*pointer, static_cast<int*>(a->symbol("a_table")) + 2);
    // A data word of the firmware: sysSymTbl is null for modules that camsim links directly.
    EXPECT_EQ(reinterpret_cast<Entry>(b->symbol("b_has_system_table"))(), 0);
    EXPECT_EQ(reinterpret_cast<Entry>(a->symbol("a_call_count"))(), 1);
}

// The whole set is compared, so a linker that stopped at the first unresolved name would fail
// here.
TEST_F(Linker, WrongOrderIsRefusedNamingEveryMissingSymbol) {
    std::string err;
    EXPECT_EQ(sim::link_module_file(fixture("module_b"), &err), nullptr);
    EXPECT_EQ(missing_names(err), (std::set<std::string>{"a_table", "a_sum", "a_name"})) << err;
    EXPECT_NE(err.find("module_b.o"), std::string::npos);

    // err is reused without being cleared. missing_names() reads the first list it finds, so the
    // check below also requires that the new message replaces the old one.
    EXPECT_EQ(sim::link_module_file(fixture("module_missing"), &err), nullptr);
    EXPECT_EQ(missing_names(err), (std::set<std::string>{"missing_routine_one", "missing_table_two"}))
        << err;
}

// The result has to equal the 2148 that the separately linked modules give in the first test.
TEST_F(Linker, CombinedObjectFromLdRLinksAsOne) {
    std::string err;
    sim::LinkedModule* ab = sim::link_module_file(fixture("module_ab"), &err);
    ASSERT_NE(ab, nullptr) << err;
    EXPECT_EQ(reinterpret_cast<Entry>(ab->symbol("entry"))(), 2148);
}

// The module links in both configurations. Its entry returns 7 when the firmware lacks the symbol
// table services and 8 when it exports them, so a weak reference must neither cause a refusal nor
// stay zero when a definition exists.
TEST_F(Linker, WeakAbsentFirmwareRoutineIsZero) {
    std::string err;
    for (const bool services : {false, true}) {
        sim::Config c;
        c.firmwareSymtbl = services;
        // Booting destroys the camera of the previous round, so the module is linked anew each
        // time and no pointer is carried over.
        boot(c);
        sim::LinkedModule* m = sim::link_module_file(fixture("module_weak"), &err);
        ASSERT_NE(m, nullptr) << err;
        EXPECT_EQ(reinterpret_cast<Entry>(m->symbol("entry"))(), services ? 8 : 7);
        // Exporting the services does not create a table. The pointer stays null until
        // sim_CreateSymtbl() is called, as the later tests do.
        EXPECT_EQ(sysSymTbl, nullptr);
    }
}

TEST_F(Linker, PositionIndependentModuleWithGotCommonAndGroups) {
    std::string err;
    sim::LinkedModule* m = sim::link_module_file(fixture("module_pic"), &err);
    ASSERT_NE(m, nullptr) << err;
    EXPECT_EQ(reinterpret_cast<Entry>(m->symbol("entry"))(), 150);
    int* common = static_cast<int*>(m->symbol("pic_common"));
    ASSERT_NE(common, nullptr);
    // A common symbol has a size but no place in any section of the object. The linker has to
    // allocate it, and the space must belong to the module's own image.
    EXPECT_TRUE(m->image->contains(uint32_t(uintptr_t(common))));
    // Common storage starts as zero, so the 7 was stored by code that ran. This read has to stay
    // after the call of entry().
    EXPECT_EQ(*common, 7);
    EXPECT_TRUE(m->image->contains(m->image->got));
}

// Both fixtures must give the same 46. They are linked into one camera and both define entry, so
// the lookup goes through the module just linked.
TEST_F(Linker, GotEntriesThroughTheBaseRegisterAndAbsolute) {
    for (const char* name : {"module_got32x", "module_got32"}) {
        std::string err;
        sim::LinkedModule* m = sim::link_module_file(fixture(name), &err);
        ASSERT_NE(m, nullptr) << err;
        EXPECT_EQ(reinterpret_cast<Entry>(m->symbol("entry"))(), 46) << name;
    }
}

TEST_F(Linker, DebianZlibInflateLinksAndInflates) {
    const std::string path = fixture("zlib_inflate");
    // The archive is optional on the build machine, so a fixture that cannot be opened skips the
    // test instead of failing it.
    if (!std::ifstream(path)) GTEST_SKIP() << "no 32-bit zlib archive (lib32z1-dev)";
    // The linked zlib takes its memory from the firmware's malloc and free.
    std::string err;
    sim::LinkedModule* z = sim::link_module_file(path, &err);
    ASSERT_NE(z, nullptr) << err;
    auto sym = [&](const char* n) { return z->symbol(n); };
    using InitFn = int (*)(z_stream*, const char*, int);
    using InflateFn = int (*)(z_stream*, int);
    using EndFn = int (*)(z_stream*);
    // inflateInit is a macro in zlib.h. The symbol in the object is inflateInit_, which also takes
    // the version string and the size of the stream structure.
    auto init = reinterpret_cast<InitFn>(sym("inflateInit_"));
    auto inf = reinterpret_cast<InflateFn>(sym("inflate"));
    auto end = reinterpret_cast<EndFn>(sym("inflateEnd"));
    // All three must be found before the first call, since a missing one would be a jump to
    // address zero.
    ASSERT_TRUE(init && inf && end);

    std::vector<uint8_t> plain(50000);
    // A fixed pattern, so a failure repeats exactly. The shift binds tighter than the exclusive
    // or: the first bytes are 0, 246 (247 ^ 1) and 236 (the low byte of 494 ^ 2).
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t((i * 7919u) >> 5 ^ (i % 251));
    // compressBound gives the worst case for the buffer. compress2 then overwrites packed_len with
    // the real length, and that is the length handed to inflate, not packed.size().
    uLongf packed_len = compressBound(plain.size());
    std::vector<uint8_t> packed(packed_len);
    ASSERT_EQ(compress2(packed.data(), &packed_len, plain.data(), plain.size(), 9), Z_OK);

    // The 16 spare bytes let an output that runs too long show up in total_out instead of being
    // cut off at the expected size.
    std::vector<uint8_t> out(plain.size() + 16);
    // Zeroed, so zalloc and zfree are null and zlib falls back on its default allocator, which
    // calls malloc and free. inflateInit_ reads these fields, so they must be set before it.
    z_stream s{};
    ASSERT_EQ(init(&s, ZLIB_VERSION, int(sizeof s)), Z_OK);
    s.next_in = packed.data();
    s.avail_in = uInt(packed_len);
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    // The whole input and enough room for the output are present, so a single call with Z_FINISH
    // must reach the end of the stream.
    EXPECT_EQ(inf(&s, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(s.total_out, plain.size());
    // Shows that the linked code really bound to the firmware's malloc and not to the host's.
    // Without this, the zero expected after inflateEnd would prove nothing.
    EXPECT_GT(camera().memory().allocationCount(), 0u);
    EXPECT_EQ(end(&s), Z_OK);
    EXPECT_EQ(camera().memory().outstanding(), 0u);
    // Drops the spare bytes, since vectors of different lengths never compare equal.
    out.resize(plain.size());
    EXPECT_EQ(out, plain);
}

TEST_F(Linker, MalformedInputIsRefusedWithAReason) {
    std::string err;
    // 100 bytes are more than the 52 of a 32-bit ELF header, so the refusal has to come from the
    // missing magic number and not from the size.
    const std::vector<uint8_t> junk(100, 0x41);
    EXPECT_EQ(sim::link_module_bytes(junk.data(), junk.size(), "junk.o", &err), nullptr);
    EXPECT_NE(err.find("not an ELF file"), std::string::npos) << err;
    // A null pointer with size 0 is what an empty buffer may look like. Here only the refusal is
    // checked, not its text.
    EXPECT_EQ(sim::link_module_bytes(nullptr, 0, "empty.o", &err), nullptr);
    EXPECT_EQ(sim::link_module_file(std::string(FIXTURE_DIR) + "/no-such-file.o", &err), nullptr);
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

// ---- loadModule against sysSymTbl ----

TEST_F(Linker, LoadModuleAddsLocalAndGlobalSymbolsAndTheNewestWins) {
    // load_module_bytes needs this table, so each loader test that expects success creates it
    // first.
    ASSERT_EQ(sim_CreateSymtbl(), OK);
    ASSERT_NE(sysSymTbl, nullptr);
    const std::vector<uint8_t> a = testkit::file_bytes(fixture("module_a")), b = testkit::file_bytes(fixture("module_b"));

    MODULE_ID ma = sim::modload::load_module_bytes(a.data(), a.size(), "a.o", LOAD_ALL_SYMBOLS);
    ASSERT_NE(ma, nullptr) << last_report();
    char* value = nullptr;
    SYM_TYPE type = 0;
    ASSERT_EQ(symFindByName(sysSymTbl, "a_table", &value, &type), OK);
    // The type combines the kind of section with kExternal for a global symbol. The comparison is
    // exact, so a stray extra bit would fail too.
    EXPECT_EQ(type, sim::symtab::kData | sim::symtab::kExternal);
    ASSERT_EQ(symFindByName(sysSymTbl, "a_sum", &value, &type), OK);
    EXPECT_EQ(type, sim::symtab::kText | sim::symtab::kExternal);
    // Locals too: the static routine and the static .bss variable (a file-local C++ name, which
    // the compiler mangles).
    ASSERT_EQ(symFindByName(sysSymTbl, "a_weight", &value, &type), OK);
    // kText alone: without kExternal the record is marked as local.
    EXPECT_EQ(type, sim::symtab::kText);
    // In the mangled name the L marks internal linkage and 7 is the length of a_calls.
    ASSERT_EQ(symFindByName(sysSymTbl, "_ZL7a_calls", &value, &type), OK);
    EXPECT_EQ(type, sim::symtab::kBss);
    // Firmware exports are there as well.
    ASSERT_EQ(symFindByName(sysSymTbl, "strlen", &value, &type), OK);

    // A second copy of A: its names shadow the first, and B binds to the newest.
    MODULE_ID ma2 = sim::modload::load_module_bytes(a.data(), a.size(), "a2.o", LOAD_ALL_SYMBOLS);
    ASSERT_NE(ma2, nullptr);
    ASSERT_EQ(symFindByName(sysSymTbl, "a_table", &value, &type), OK);
    // Taken from the second copy's own image, independently of the table, so it can serve as the
    // expected value for the lookup and for B's pointer.
    const uint32_t newest = sim::modload::module_image(ma2)->find("a_table");
    EXPECT_EQ(uint32_t(uintptr_t(value)), newest);
    MODULE_ID mb = sim::modload::load_module_bytes(b.data(), b.size(), "b.o", LOAD_ALL_SYMBOLS);
    ASSERT_NE(mb, nullptr);
    ASSERT_EQ(symFindByName(sysSymTbl, "b_pointer", &value, &type), OK);
    EXPECT_EQ(*reinterpret_cast<int**>(value), reinterpret_cast<int*>(uintptr_t(newest)) + 2);
    ASSERT_EQ(symFindByName(sysSymTbl, "entry", &value, &type), OK);
    EXPECT_EQ(reinterpret_cast<Entry>(value)(), 2148);
    ASSERT_EQ(symFindByName(sysSymTbl, "b_has_system_table", &value, &type), OK);
    // Now 1, where the directly linked B in the first test returned 0: this time sysSymTbl exists.
    EXPECT_EQ(reinterpret_cast<Entry>(value)(), 1);
}

TEST_F(Linker, LoadModuleRefusesWhatItCannotLinkAndNeedsATable) {
    const std::vector<uint8_t> b = testkit::file_bytes(fixture("module_b"));
    // No system symbol table: a clean failure.
    EXPECT_EQ(sim::modload::load_module_bytes(b.data(), b.size(), "b.o", LOAD_ALL_SYMBOLS), nullptr);
    EXPECT_NE(last_report().find("no system symbol table"), std::string::npos);

    ASSERT_EQ(sim_CreateSymtbl(), OK);
    // Counted after the table is created, so the firmware's own records are included and only
    // additions by the refused module would change it.
    const size_t before = sim::symtab::count(sysSymTbl);
    EXPECT_EQ(sim::modload::load_module_bytes(b.data(), b.size(), "b.o", LOAD_ALL_SYMBOLS), nullptr);
    // Must hold before reports.back(), which is undefined on an empty vector.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(missing_names(reports.back()), (std::set<std::string>{"a_table", "a_sum", "a_name"}));
    // Refused as a whole: nothing of B was added.
    EXPECT_EQ(sim::symtab::count(sysSymTbl), before);
    char* value = nullptr;
    EXPECT_EQ(symFindByName(sysSymTbl, "b_pointer", &value, nullptr), ERROR);
}

// Three modules share one table: the core defines the symbols, the thief refers to its static, and
// the user refers to its global and weak ones. The user loads after the refused thief, so that
// refusal must also leave the core's records usable.
TEST_F(Linker, UndefinedReferencesBindToGlobalAndWeakDefinitionsOnly) {
    ASSERT_EQ(sim_CreateSymtbl(), OK);
    const std::vector<uint8_t> core = testkit::file_bytes(fixture("module_static_core")),
                               user = testkit::file_bytes(fixture("module_static_user")),
                               thief = testkit::file_bytes(fixture("module_static_thief"));
    ASSERT_NE(sim::modload::load_module_bytes(core.data(), core.size(), "core.o", LOAD_ALL_SYMBOLS), nullptr)
        << last_report();
    // The core's static is in the table for lookups, as a local record.
    char* value = nullptr;
    SYM_TYPE type = 0;
    ASSERT_EQ(symFindByName(sysSymTbl, "calls", &value, &type), OK);
    EXPECT_EQ(type & sim::symtab::kExternal, 0);

    // A reference to it from another module is refused, naming the symbol; nothing was added.
    const size_t before = sim::symtab::count(sysSymTbl);
    EXPECT_EQ(sim::modload::load_module_bytes(thief.data(), thief.size(), "thief.o", LOAD_ALL_SYMBOLS), nullptr);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("thief.o: undefined symbol: calls"), std::string::npos) << reports.back();
    // The message has to say why a name that a lookup does find was not used.
    EXPECT_NE(reports.back().find("file-local"), std::string::npos) << reports.back();
    EXPECT_EQ(sim::symtab::count(sysSymTbl), before);

    // Global and weak definitions do bind: core_bump() is 1, core_weak 42.
    MODULE_ID mu = sim::modload::load_module_bytes(user.data(), user.size(), "user.o", LOAD_ALL_SYMBOLS);
    ASSERT_NE(mu, nullptr) << last_report();
    // Asks the module's own image, not the table, so an entry from another module cannot be picked
    // up. The check below relies on find() giving 0 for an unknown name.
    const uint32_t entry = sim::modload::module_image(mu)->find("entry");
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(reinterpret_cast<Entry>(uintptr_t(entry))(), 142);
}

TEST_F(Linker, LoadModuleSymbolOptions) {
    ASSERT_EQ(sim_CreateSymtbl(), OK);
    const std::vector<uint8_t> a = testkit::file_bytes(fixture("module_a"));
    // With this option the global a_sum enters the table and the local a_weight does not, whereas
    // LOAD_ALL_SYMBOLS adds both.
    ASSERT_NE(sim::modload::load_module_bytes(a.data(), a.size(), "a.o", 8), nullptr);
    char* value = nullptr;
    EXPECT_EQ(symFindByName(sysSymTbl, "a_sum", &value, nullptr), OK);
    EXPECT_EQ(symFindByName(sysSymTbl, "a_weight", &value, nullptr), ERROR);
}

TEST_F(Linker, FirmwareSymbolTableServices) {
    ASSERT_EQ(sim_CreateSymtbl(), OK);
    // Equal counts, together with the lookup of every export below, show that a new table holds
    // the firmware's names and nothing else.
    EXPECT_EQ(sim::symtab::count(sysSymTbl), sim::firmware_exports().size());
    for (const sim::Export& e : sim::firmware_exports()) {
        char* value = nullptr;
        ASSERT_EQ(symFindByName(sysSymTbl, e.name, &value, nullptr), OK) << e.name;
        EXPECT_EQ(uint32_t(uintptr_t(value)), e.address) << e.name;
    }
    EXPECT_EQ(sim_EmptySymtbl(), OK);
    EXPECT_EQ(sysSymTbl, nullptr);
    EXPECT_EQ(sim_EmptySymtbl(), ERROR); // nothing left to delete
    sim::Config c;
    c.firmwareSymtbl = false;
    boot(c);
    EXPECT_FALSE(sim::find_export("CreateSymtbl", nullptr));
    EXPECT_FALSE(sim::find_export("EmptySymtbl", nullptr));
    // The control: switching the services off must remove those two names without emptying the
    // export list.
    EXPECT_TRUE(sim::find_export("memcpy", nullptr));
}

// ---- The module link check ----

// Undefined symbols of an object as `nm -u` lists them.
bool undefined_symbols(const std::string& path, std::vector<std::string>* out, std::string* why) {
    // Standard error is merged into the pipe, so that a complaint from nm ends up in the text
    // returned through why.
    const std::string cmd = "nm -u '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *why = "cannot run nm";
        return false;
    }
    char line[512];
    std::string all;
    while (std::fgets(line, sizeof line, p)) {
        all += line;
        std::istringstream ls(line);
        std::string kind, name;
        // Undefined symbols have no address column, so the letter comes first, as in "U memcpy".
        // Weak references (w and v) count as well; other lines, such as error text, are passed
        // over.
        if (ls >> kind >> name && (kind == "U" || kind == "w" || kind == "v")) out->push_back(name);
    }
    // The exit status is only known after the output has been read to its end. On failure, names
    // already appended stay in out, so callers must check the result first.
    const int rc = pclose(p);
    if (rc != 0) {
        *why = "nm failed: " + all;
        return false;
    }
    return true;
}

bool nm_available() { return testkit::have_tool("nm"); }

TEST(ModuleLinkCheck, EveryUndefinedSymbolIsAFirmwareExport) {
    if (!nm_available()) GTEST_SKIP() << "nm (binutils) is not installed";
    std::stringstream list(LINK_CHECK_OBJECTS);
    std::string path;
    int checked = 0;
    while (std::getline(list, path, ':')) {
        // An empty piece comes from a doubled or leading colon in the list.
        if (path.empty()) continue;
        std::vector<std::string> undefined;
        std::string why;
        ASSERT_TRUE(undefined_symbols(path, &undefined, &why)) << path << ": " << why;
        std::vector<std::string> unknown;
        // The global offset table is made by the linker for each module, so no export can supply
        // it. Weak references get no such exception: they must be exports too.
        for (const std::string& n : undefined)
            if (n != "_GLOBAL_OFFSET_TABLE_" && !sim::find_export(n, nullptr)) unknown.push_back(n);
        std::string names;
        for (const std::string& n : unknown) names += " " + n;
        EXPECT_TRUE(unknown.empty()) << path << " needs names the firmware does not export:" << names;
        // The shipped modules print nothing: the console is there for modules under development.
        const bool shipped = path.size() >= 9 && (path.compare(path.size() - 9, 9, "/player.o") == 0 ||
                                                  path.compare(path.size() - 9, 9, "/loader.o") == 0);
        // The nine characters compared above include the slash, so a file such as test_player.o is
        // not held to this rule. For objects that are not shipped the condition is false
        // throughout.
        for (const std::string& n : undefined)
            EXPECT_FALSE(shipped && (n == "printf" || n == "logMsg")) << path << " prints on the console (" << n << ")";
        ++checked;
    }
    // An empty object list would otherwise pass without having checked anything.
    EXPECT_GT(checked, 0);
}

// Proves that the check above can fail: the same steps on a fixture with two unknown names must
// report exactly those two.
TEST(ModuleLinkCheck, CatchesNamesTheFirmwareDoesNotExport) {
    if (!nm_available()) GTEST_SKIP() << "nm (binutils) is not installed";
    std::vector<std::string> undefined;
    std::string why;
    ASSERT_TRUE(undefined_symbols(fixture("module_missing"), &undefined, &why)) << why;
    std::set<std::string> unknown;
    for (const std::string& n : undefined)
        if (!sim::find_export(n, nullptr)) unknown.insert(n);
    EXPECT_EQ(unknown, (std::set<std::string>{"missing_routine_one", "missing_table_two"}));
}

} // namespace

// The name a line of a platform header declares, or "": a routine ("int name(" ...), a service
// slot ("extern int (*name)(" ...) or a data word ("extern ... name;" / "name[3];").
std::string declared_name(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    // Blank lines, comments and preprocessor lines do not begin with a letter or underscore and
    // stop here. The cast matters because isalpha is undefined for negative char values.
    if (first == std::string::npos || !(std::isalpha(uint8_t(line[first])) || line[first] == '_')) return "";
    if (line.find('{') != std::string::npos || line.compare(first, 1, "}") == 0) return "";
    // Typedefs and static helpers leave no external name for a module to link against.
    for (const char* skip : {"typedef", "static", "#"})
        if (line.find(skip) != std::string::npos) return "";
    auto is_id = [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; };
    // Walks back from end over spaces, then over identifier characters. In "void *malloc(size_t
    // n);" it starts at the parenthesis and stops at the star, giving "malloc".
    auto name_before = [&](size_t end) {
        while (end > 0 && line[end - 1] == ' ') --end;
        size_t begin = end;
        while (begin > 0 && is_id(line[begin - 1])) --begin;
        return line.substr(begin, end - begin);
    };
    // Tested before the plain parenthesis: in "extern int (*name)(int);" the first one follows
    // "int", which would be taken for the name.
    if (size_t slot = line.find("(*"); slot != std::string::npos) {
        size_t b = slot + 2, e = b;
        while (e < line.size() && is_id(line[e])) ++e;
        return line.substr(b, e - b);
    }
    if (size_t paren = line.find('('); paren != std::string::npos) return name_before(paren);
    if (line.compare(first, 7, "extern ") == 0) {
        // Whichever comes first ends the name, so "extern int name[3];" gives "name" and not the
        // 3. A declaration without either on this line gives nothing.
        const size_t end = line.find_first_of("[;");
        return end == std::string::npos ? "" : name_before(end);
    }
    return "";
}

// Every name the platform headers declare for modules is a firmware export: a name added to a
// header without an export would link in the host build and fail on the camera.
TEST(FirmwareExports, CoverEveryPlatformName) {
    size_t names = 0;
    bool saw_readdir = false;
    for (const char* header : {"vxworks.h", "digita.h", "mpc8xx.h", "rom.h"}) {
        std::ifstream in(std::string(SOURCE_DIR) + "/platform/" + header);
        ASSERT_TRUE(in) << header;
        std::string line;
        while (std::getline(in, line)) {
            const std::string name = declared_name(line);
            if (name.empty()) continue;
            ++names;
            saw_readdir |= name == "readdir";
            // An EXPECT and not an ASSERT, so that one run lists every name without an export.
            EXPECT_TRUE(sim::find_export(name, nullptr)) << header << " declares " << name
                                                          << ", which the firmware does not export";
        }
    }
    // The parser found the declarations (78 when this was written), those returning structs too.
    EXPECT_GT(names, 60u);
    // Guards the parser on a declaration whose return type begins with struct, which a stricter
    // filter could drop unnoticed.
    EXPECT_TRUE(saw_readdir);
}

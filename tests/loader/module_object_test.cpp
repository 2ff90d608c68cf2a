// The loader module object (build/modules/loader.o): its global definitions are exactly the
// loader's own names (loader/loader.exports), zlib's renamed routines stay inside it, and it
// leaves only CreateSymtbl and EmptySymtbl weak (the firmware may lack them). That its undefined
// names are all firmware exports is the module link check's job (tests/modload).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/programs.h"

namespace {

const std::string kLoader = std::string(BINARY_DIR) + "/modules/loader.o";

std::string run(const std::string& cmd) { return testkit::shell(cmd); }

std::set<std::string> names(const std::string& nm_output, const std::string& kinds) {
    std::set<std::string> s;
    std::istringstream in(nm_output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string a, b, c;
        f >> a >> b;
        if (f >> c) { // address, kind, name
            if (kinds.find(b) != std::string::npos) s.insert(c);
        } else if (kinds.find(a) != std::string::npos) { // kind, name (undefined)
            s.insert(b);
        }
    }
    return s;
}

TEST(LoaderModuleObject, ExportsExactlyTheLoadersNames) {
    if (!std::filesystem::exists(kLoader)) GTEST_SKIP() << kLoader << " is built in the plain configuration only";
    const std::string nm = run("nm " + kLoader);
    std::set<std::string> wanted;
    std::ifstream list(std::string(SOURCE_DIR) + "/loader/loader.exports");
    for (std::string n; list >> n;) wanted.insert(n);
    EXPECT_EQ(names(nm, "TDRB"), wanted);
    EXPECT_EQ(names(nm, "wv"), (std::set<std::string>{"CreateSymtbl", "EmptySymtbl"}));
    // zlib's decoder is inside, under its prefixed names, and local.
    const std::set<std::string> local = names(nm, "tdrb");
    for (const char* z : {"z_inflate", "z_inflateInit_", "z_inflateEnd", "z_adler32", "z_inflate_fast"}) {
        EXPECT_EQ(local.count(z), 1u) << z;
    }
}

} // namespace

/* The test kit's lookup of the folders a run reads (conformance.h): each setting wins over the
 * defaults, the real-file cache counts only when scripts/realworld.sh has marked it complete, and
 * the real files are listed, named and sorted as the tests over them expect. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/conformance.h"
#include "tests/support/temp_dir.h"

namespace {

/* Sets (or, with nullptr, unsets) an environment variable for the life of the object. */
class Env {
public:
    Env(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~Env() { had_ ? setenv(name_.c_str(), old_.c_str(), 1) : unsetenv(name_.c_str()); }

private:
    std::string name_, old_;
    bool had_;
};

void touch(const std::string& path) { std::ofstream(path) << "x"; }

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Folders, EachSettingWinsOverItsDefault)
{
    {
        Env c("CONFORMANCE_DIR", nullptr), t("TABLES_DIR", nullptr);
        EXPECT_TRUE(ends_with(testkit::conformance_dir(), "/shared/conformance")) << testkit::conformance_dir();
        EXPECT_TRUE(ends_with(testkit::tables_dir(), "/shared/tables")) << testkit::tables_dir();
    }
    Env c("CONFORMANCE_DIR", "/nowhere/streams"), t("TABLES_DIR", "/nowhere/tables"),
        r("REALWORLD_DIR", "/nowhere/real");
    EXPECT_STREQ(testkit::conformance_dir(), "/nowhere/streams");
    EXPECT_STREQ(testkit::tables_dir(), "/nowhere/tables");
    EXPECT_STREQ(testkit::realworld_dir(), "/nowhere/real"); /* as set, even when absent */
    EXPECT_TRUE(testkit::realworld_files().empty());
    /* the reasons name the place and the setting */
    EXPECT_NE(testkit::conformance_missing().find("/nowhere/streams"), std::string::npos);
    EXPECT_NE(testkit::conformance_missing().find("CONFORMANCE_DIR"), std::string::npos);
    EXPECT_NE(testkit::tables_missing().find("TABLES_DIR"), std::string::npos);
    EXPECT_NE(testkit::realworld_missing().find("/nowhere/real (REALWORLD_DIR)"), std::string::npos);
}

TEST(Folders, TheRealFileCacheCountsOnceComplete)
{
    testkit::TempDir tmp;
    const std::string cache = tmp.path() + "/cache", real = cache + "/realworld";
    mkdir(cache.c_str(), 0755);
    mkdir(real.c_str(), 0755);
    mkdir((real + "/pkg").c_str(), 0755);
    touch(real + "/pkg/b.mp3");
    Env r("REALWORLD_DIR", nullptr), c("CAMERA_CACHE_DIR", cache.c_str());
    /* unfinished (no stamp): not this folder, but ../shared/realworld or nothing */
    EXPECT_STRNE(testkit::realworld_dir(), real.c_str());
    EXPECT_NE(testkit::realworld_missing().find("scripts/realworld.sh"), std::string::npos);
    touch(real + "/.complete");
    EXPECT_STREQ(testkit::realworld_dir(), real.c_str());
    {
        /* without CAMERA_CACHE_DIR, the cache is under XDG_CACHE_HOME */
        Env none("CAMERA_CACHE_DIR", nullptr), xdg("XDG_CACHE_HOME", tmp.path().c_str());
        const std::string under_xdg = tmp.path() + "/camera-modules/realworld";
        mkdir((tmp.path() + "/camera-modules").c_str(), 0755);
        mkdir(under_xdg.c_str(), 0755);
        touch(under_xdg + "/.complete");
        EXPECT_STREQ(testkit::realworld_dir(), under_xdg.c_str());
    }
}

TEST(Folders, RealFilesListedByPackageSortedAndNamed)
{
    testkit::TempDir tmp;
    const std::string d = tmp.path();
    for (const char* sub : {"/zeta", "/alpha", "/.hidden", "/alpha/deeper"}) {
        mkdir((d + sub).c_str(), 0755);
    }
    for (const char* f : {"/top.mp3", "/zeta/A.MP3", "/alpha/b.Mp3", "/alpha/a.mp3", "/alpha/notes.txt",
                          "/alpha/mp3", "/.hidden/c.mp3", "/alpha/deeper/d.mp3"}) {
        touch(d + f);
    }
    Env r("REALWORLD_DIR", d.c_str());
    const std::vector<std::string> want = {d + "/alpha/a.mp3", d + "/alpha/b.Mp3", d + "/top.mp3", d + "/zeta/A.MP3"};
    EXPECT_EQ(testkit::realworld_files(), want);
    EXPECT_EQ(testkit::mp3_files(d), want);
    EXPECT_EQ(testkit::realworld_name(d + "/zeta/A.MP3"), "zeta/A.MP3");
    EXPECT_EQ(testkit::realworld_name("/elsewhere/x.mp3"), "/elsewhere/x.mp3");
}

} /* namespace */

/* The folders of the test run that the repository does not hold (conformance streams, the
 * standard's tables, the real MP3 files) and their lists of files. */
#include "tests/support/conformance.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace testkit {

namespace {

/* The environment variable, or "" when unset or empty. */
std::string setting(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

/* ../shared beside the source tree */
const std::string kShared = TESTKIT_SHARED_DIR;

/* The folder scripts/realworld.sh fills (its .complete stamp says that it is whole). */
std::string realworld_cache()
{
    // The base is the first setting that is not empty: CAMERA_CACHE_DIR as it stands, then
    // XDG_CACHE_HOME or HOME/.cache, each with /camera-modules added. With only HOME=/home/u the
    // result is /home/u/.cache/camera-modules/realworld.
    std::string cache = setting("CAMERA_CACHE_DIR");
    if (cache.empty()) {
        const std::string xdg = setting("XDG_CACHE_HOME");
        const std::string home = setting("HOME");
        // With no base at all the result is "", which realworld_dir() takes as no cache and
        // realworld_missing() words as "the cache".
        if (xdg.empty() && home.empty()) {
            return "";
        }
        cache = (xdg.empty() ? home + "/.cache" : xdg) + "/camera-modules";
    }
    return cache + "/realworld";
}

bool is_file(const std::string& p)
{
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string how_to_set(const char* name)
{
    return std::string("set ") + name + " (environment or CMake cache)";
}

} /* namespace */

bool is_dir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* Each folder is looked up at every call (a few stat calls), so that a test of the lookup can
 * change the environment; the text lives until the next call from the same thread. */
const char* conformance_dir()
{
    // The string outlives the call so that the returned pointer stays valid; each thread has its
    // own. A caller that needs the text past its next call must copy it.
    thread_local std::string dir;
    const std::string s = setting("CONFORMANCE_DIR");
    dir = s.empty() ? kShared + "/conformance" : s;
    return dir.c_str();
}

const char* tables_dir()
{
    thread_local std::string dir;
    const std::string s = setting("TABLES_DIR");
    dir = s.empty() ? kShared + "/tables" : s;
    return dir.c_str();
}

const char* realworld_dir()
{
    thread_local std::string dir;
    const std::string cache = realworld_cache();
    // A set REALWORLD_DIR is taken without looking whether it exists, so a wrong path gives an
    // empty list and never falls back to other files.
    if (!setting("REALWORLD_DIR").empty()) {
        dir = setting("REALWORLD_DIR");
    } else if (!cache.empty() && is_file(cache + "/.complete")) {
        dir = cache;
    } else {
        // Unlike the cache, the shared folder needs no .complete stamp; being a directory is
        // enough.
        dir = is_dir(kShared + "/realworld") ? kShared + "/realworld" : std::string();
    }
    return dir.c_str();
}

// Works in two passes: the first collects the folder and its direct subfolders, the second lists
// the matching names in each. A folder that cannot be opened adds nothing.
std::vector<std::string> mp3_files(const std::string& folder)
{
    auto is_mp3 = [](std::string n) {
        // The name is a copy, so the listed path keeps its own case. The unsigned char matters
        // because tolower is undefined for negative values other than EOF.
        std::transform(n.begin(), n.end(), n.begin(), [](unsigned char ch) { return (char)std::tolower(ch); });
        // The length test keeps size() - 4 from wrapping on short names and rejects a bare ".mp3";
        // "A.MP3" passes as "a.mp3".
        return n.size() > 4 && n.compare(n.size() - 4, 4, ".mp3") == 0;
    };
    std::vector<std::string> dirs = {folder};
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string p = folder + "/" + e->d_name;
            // Skipping names with a leading dot leaves out hidden folders and also "." and "..",
            // which would list the folder twice and bring in its parent.
            if (e->d_name[0] != '.' && is_dir(p)) {
                dirs.push_back(p);
            }
        }
        closedir(d);
    }
    std::vector<std::string> files;
    for (const std::string& dir : dirs) {
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                if (is_mp3(e->d_name)) {
                    files.push_back(dir + "/" + e->d_name);
                }
            }
            closedir(d);
        }
    }
    // readdir promises no order, so sorting makes the list the same on every file system.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> realworld_files()
{
    const std::string dir = realworld_dir();
    return dir.empty() ? std::vector<std::string>() : mp3_files(dir);
}

std::string realworld_name(const std::string& path)
{
    // The slash at the end makes the prefix match whole folder names: with /data/real, the path
    // /data/realworld/x.mp3 is returned unchanged.
    const std::string dir = std::string(realworld_dir()) + "/";
    return path.compare(0, dir.size(), dir) == 0 ? path.substr(dir.size()) : path;
}

std::string conformance_missing()
{
    return std::string("no conformance folder at ") + conformance_dir() + ": " + how_to_set("CONFORMANCE_DIR");
}

std::string tables_missing()
{
    return std::string("no folder of the standard's tables at ") + tables_dir() + ": " + how_to_set("TABLES_DIR");
}

std::string realworld_missing()
{
    const std::string s = setting("REALWORLD_DIR");
    // A set REALWORLD_DIR is the only place searched, so the reason names it alone.
    if (!s.empty()) {
        return "no real MP3 files in " + s + " (REALWORLD_DIR)";
    }
    const std::string cache = realworld_cache();
    return "no real MP3 files: run scripts/realworld.sh (it fetches them from Debian packages into " +
           (cache.empty() ? std::string("the cache") : cache) + "; scripts/test.sh runs it), or put them in " +
           kShared + "/realworld, or " + how_to_set("REALWORLD_DIR");
}

std::vector<std::string> conformance_streams(const std::string& folder)
{
    std::vector<std::string> files;
    // A missing fuzz folder is passed over, since opendir then returns null.
    for (const std::string& dir : {folder, folder + "/fuzz"}) {
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                // Unlike mp3_files, the endings are matched in lower case only.
                if (n.size() > 4 && (n.substr(n.size() - 4) == ".bit" || n.substr(n.size() - 4) == ".mp3")) {
                    files.push_back(dir + "/" + n);
                }
            }
            closedir(d);
        }
    }
    return files;
}

} /* namespace testkit */

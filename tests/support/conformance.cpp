/* The conformance folder of the test run and its list of streams. */
#include "tests/support/conformance.h"

#include <cstdlib>
#include <dirent.h>

namespace testkit {

const char* conformance_dir()
{
    const char* env = std::getenv("CONFORMANCE_DIR");
    // A variable set to the empty string counts as unset.
    return env && *env ? env : TESTKIT_SOURCE_DIR "/../shared/conformance";
}

const char* realworld_dir()
{
    // Static so that the returned pointer outlives the call; the next call assigns the string
    // again, so copy the result to keep it.
    static std::string dir;
    const char* env = std::getenv("REALWORLD_DIR");
    dir = env && *env ? std::string(env) : std::string(conformance_dir()) + "/../realworld";
    return dir.c_str();
}

std::vector<std::string> conformance_streams(const std::string& folder)
{
    std::vector<std::string> files;
    for (const std::string& dir : {folder, folder + "/fuzz"}) {
        // A folder that cannot be opened is passed over, so fuzz/ is optional.
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                // The length test keeps size() - 4 from wrapping and rejects a bare ".mp3".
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

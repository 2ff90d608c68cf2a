/* Temporary folders of the tests. */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace testkit {

// Makes a uniquely named folder on construction and deletes it on destruction; an empty path_
// marks failure and skips the removal.
TempDir::TempDir(const std::string& prefix)
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
    buf.push_back('\0');
    if (mkdtemp(buf.data())) {
        path_ = buf.data();
    }
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        // With an error_code a failed removal doesn't throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

const std::string& process_temp_dir()
{
    static const TempDir dir("camera-test-run");
    return dir.path();
}

} /* namespace testkit */

/* A temporary folder for one test: made under $TMPDIR (else /tmp), removed with everything in it
 * when the object goes. path() is empty when no folder could be made. */
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <string>

namespace testkit {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "camera-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/* A folder of the running program's own, made at the first call and removed at its exit: in
 * place of one shared by every program (such as /tmp), where tests running at the same time
 * overwrite and remove each other's files. */
const std::string& process_temp_dir();

} /* namespace testkit */

#endif

/* Where the tests find the MPEG audio conformance streams. The folder is looked up when a test
 * runs, not when it is compiled: the environment variable CONFORMANCE_DIR (which ctest sets from
 * the CMake cache entry of the same name), else ../shared/conformance beside the source tree.
 * Test programs see the macro CONFORMANCE_DIR as a call of conformance_dir(). */
#ifndef TESTS_SUPPORT_CONFORMANCE_H
#define TESTS_SUPPORT_CONFORMANCE_H

#include <string>
#include <vector>

namespace testkit {

const char* conformance_dir();
/* The folder of real MP3 files from Debian packages: $REALWORLD_DIR, else the folder realworld
 * beside the conformance folder. */
const char* realworld_dir();

/* Paths of every stream (.bit, .mp3) of the folder and of its fuzz/ subfolder, in directory
 * order; empty when the folder is absent. */
std::vector<std::string> conformance_streams(const std::string& dir);

} /* namespace testkit */

#endif

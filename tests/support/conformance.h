/* Where the tests find what they read at run time but the repository does not hold, one setting
 * each (an environment variable; ctest sets it from the CMake cache entry of the same name, so
 * changing it recompiles nothing):
 *   CONFORMANCE_DIR  the MPEG audio conformance streams, default ../shared/conformance
 *   TABLES_DIR       the standard's tables, default ../shared/tables
 *   REALWORLD_DIR    the real MP3 files from Debian packages, default the cache that
 *                    scripts/realworld.sh fills, else ../shared/realworld
 * (the defaults beside the source tree). Test programs see the macro CONFORMANCE_DIR as a call of
 * conformance_dir(); need.h skips a test with the reason when a folder is missing. */
#ifndef TESTS_SUPPORT_CONFORMANCE_H
#define TESTS_SUPPORT_CONFORMANCE_H

#include <string>
#include <vector>

namespace testkit {

const char* conformance_dir();
const char* tables_dir();
/* The real-file folder: $REALWORLD_DIR when set, else the first of the cache and
 * ../shared/realworld that holds the files; "" when neither does. */
const char* realworld_dir();

/* Every real MP3 file (realworld_files: of realworld_dir(); mp3_files: of any folder): the files
 * named *.mp3, in any case, in the folder and in its subfolders one level down (the packages'
 * folders), sorted by path; empty when the folder is absent. The list of the real files is the
 * same 75 files (72 MPEG audio, 3 PCM WAVE files named .mp3) whichever place they come from. */
std::vector<std::string> realworld_files();
std::vector<std::string> mp3_files(const std::string& dir);
/* A real file's name as the tests print it and their tables name it: "scratch/Cat.mp3". */
std::string realworld_name(const std::string& path);

/* Why a folder is not there: the place looked at and the setting that changes it (the skip
 * reasons of NEED_CONFORMANCE, NEED_TABLES and NEED_REALWORLD). */
std::string conformance_missing();
std::string tables_missing();
std::string realworld_missing();
bool is_dir(const std::string& path);

/* Paths of every stream (.bit, .mp3) of the folder and of its fuzz/ subfolder, in directory
 * order; empty when the folder is absent. */
std::vector<std::string> conformance_streams(const std::string& dir);

} /* namespace testkit */

#endif

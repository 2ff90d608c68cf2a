/* Running programs from tests, fuzz targets and benchmarks (without a shell, so that no file
 * name is ever read as shell syntax), and reading the files they write. */
#ifndef TESTS_SUPPORT_PROGRAMS_H
#define TESTS_SUPPORT_PROGRAMS_H

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

/* True when the program is on PATH (or, for a name with a slash, executable there). */
bool have_tool(const std::string& name);

/* Runs argv[0] (looked up on PATH) with standard input from /dev/null and standard output and
 * error to the files given (else /dev/null). Its exit status, or -1 when it could not be started
 * or ended by a signal (127 when the program is missing). */
int run(const std::vector<std::string>& argv, const std::string& stdout_file = "",
        const std::string& stderr_file = "");

/* Runs a shell command line (for tests that need redirections or pipes; quote what it names) and
 * gathers its standard output; *status (when given) gets its exit status, -1 when it could not
 * be started or ended by a signal. */
std::string shell(const std::string& command_line, int* status = nullptr);

/* The bytes of a file; false when it cannot be read. */
bool read_file(const std::string& path, std::vector<unsigned char>* data);
/* The same, empty when the file cannot be read; as text. */
std::vector<unsigned char> file_bytes(const std::string& path);
std::string file_text(const std::string& path);
/* Raw 16-bit little-endian samples (an odd last byte dropped); false when the file cannot be
 * read. */
bool read_raw16(const std::string& path, std::vector<int16_t>* pcm);

} /* namespace testkit */

#endif

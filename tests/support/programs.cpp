/* Programs, tools and files for the tests. */
#include "tests/support/programs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

// A name with a slash skips the PATH search, as execvp does in run(), so both look for the same
// file.
bool have_tool(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // With PATH "/a:/b" (size 5) the pieces start at 0 and 3; the last has no colon, so end
    // becomes 5 and start 6, which ends the loop.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) {
            end = p.size();
        }
        std::string candidate = p.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The child sets up its descriptors and becomes the program, while the parent waits for it. 127
// also comes back when one of the output files cannot be opened.
int run(const std::vector<std::string>& argv, const std::string& stdout_file, const std::string& stderr_file)
{
    if (argv.empty()) {
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        int out = open(stdout_file.empty() ? "/dev/null" : stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(stderr_file.empty() ? "/dev/null" : stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int devnull = open("/dev/null", O_RDWR);
        if (out < 0 || err < 0 || devnull < 0) {
            // _exit rather than exit: the child holds a copy of the parent's stdio buffers and
            // exit handlers, which must not be flushed or run twice.
            _exit(127);
        }
        dup2(devnull, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            // The pointers borrow argv's strings, which outlive the exec; execvp does not write to
            // them, so the cast is harmless.
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails, since on success it does not return.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal handled by the parent can interrupt the wait; only other errors give up, or the
        // child would be left unreaped.
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends to *data without clearing it, and a read error leaves the bytes read so far;
// file_bytes() starts empty and drops such a partial result.
bool read_file(const std::string& path, std::vector<unsigned char>* data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    unsigned char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        data->insert(data->end(), buf, buf + got);
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string shell(const std::string& command_line, int* status)
{
    std::string out;
    if (status) {
        *status = -1;
    }
    FILE* p = popen(command_line.c_str(), "r");
    if (!p) {
        return out;
    }
    char buf[65536];
    size_t n;
    // Read to the end before pclose, so that the command can't block on a full pipe or lose its
    // reader.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int rc = pclose(p);
    if (status) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

std::vector<unsigned char> file_bytes(const std::string& path)
{
    std::vector<unsigned char> data;
    if (!read_file(path, &data)) {
        data.clear();
    }
    return data;
}

std::string file_text(const std::string& path)
{
    const std::vector<unsigned char> data = file_bytes(path);
    return std::string(data.begin(), data.end());
}

bool read_raw16(const std::string& path, std::vector<int16_t>* pcm)
{
    std::vector<unsigned char> b;
    if (!read_file(path, &b)) {
        return false;
    }
    // Five bytes give two samples. Bytes 0x34 0x12 become 0x1234, and 0xFF 0xFF becomes -1 through
    // the cast.
    pcm->resize(b.size() / 2);
    for (size_t i = 0; i < pcm->size(); i++) {
        (*pcm)[i] = (int16_t)(b[2 * i] | (b[2 * i + 1] << 8));
    }
    return true;
}

} /* namespace testkit */

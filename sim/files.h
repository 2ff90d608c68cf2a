// The storage card and the run-time library's files and directories. A host folder is the
// card; the camera sees it as "/B/". Paths are resolved component by component and may not
// leave the card ("/B/../x" names nothing), nor may a symbolic link inside it lead out.
// Directory listings come in a fixed order: by name (byte order) unless a test chooses an
// order for a folder. The card is read-only. Reads can be made to fail for tests.
#ifndef SIM_FILES_H
#define SIM_FILES_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

class Kernel;

class Card {
public:
    Card(Kernel& k, const std::string& hostRoot); // hostRoot "": no card in the camera
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // The host path of a camera path, or "" when it names nothing on the card.
    std::string resolve(const char* path) const;

    // Listing order of one folder of the card ("/B/" or "/B/SUB/"): these names first, in this
    // order, then any other entries by name.
    void setDirectoryOrder(const std::string& cameraDir, std::vector<std::string> names);

    // Fault injection: the nth read from now (1 = the next one) fails with -1, counting only
    // reads of files whose camera path contains `pathPart` ("" counts every read).
    void failRead(uint64_t nth, const std::string& pathPart = "");
    uint64_t readCount() const { return reads_; }

    // Called when a listing reaches its end (readdir returns null), with the folder's camera path:
    // front ends count the play list's passes by it.
    std::function<void(const std::string& cameraDir)> onListingEnd;

    std::size_t openFiles() const { return fds_.size(); }
    std::size_t openDirectories() const { return dirs_.size(); }
    std::vector<std::string> openPaths() const;
    // The camera path an open file descriptor was opened with, "" for an unknown descriptor.
    std::string pathOf(int fd) const;

    // The implementation of the C calls (files.cpp).
    int openPath(const char* path, int flags);
    int readFd(int fd, char* buf, std::size_t n);
    int closeFd(int fd);
    void* openDirectory(const char* path);
    void* nextEntry(void* dir);
    int closeDirectory(void* dir);
    bool isDirectoryHandle(void* dir) const { return dirs_.count(dir) != 0; }

private:
    struct Open {
        std::string cameraPath;
        int hostFd; // -1 for a directory
        uint64_t offset;
    };
    Kernel& k_;
    std::string root_; // canonical host path of the card, or ""
    std::map<int, Open> fds_;
    std::set<void*> dirs_;
    std::map<std::string, std::vector<std::string>> order_;
    uint64_t reads_ = 0;
    uint64_t failAt_ = 0;
    std::string failPart_;
    uint64_t matchingReads_ = 0;
};

} // namespace sim

#endif

// The storage card and the run-time library's files and directories. A host folder is the
// card; the camera sees it as "/B/". Paths are resolved component by component and may not
// leave the card ("/B/../x" names nothing), nor may a symbolic link inside it lead out.
//
// The card as the camera's FAT file system shows it (fat_names.h): every host entry appears
// under its short name ("frontiers.mp3" is "/B/FRONTI~1.MP3"), and names are looked up as FAT
// looks them up, by short name and regardless of letter case; with longNames the host names
// are shown and matched unchanged. A folder lists its entries in the order they were written
// (the host's birth time of each entry, its modification time where there is none; equal times
// by name), rearranged by the card order (Config::cardOrder) or, for one folder, by a test's
// setDirectoryOrder. Short-name tails are given in written order, whatever the listing order.
//
// A folder is listed once, as a FAT directory holds its entries: each entry's short name is
// given when the folder is first listed (or, for an entry written later, when the folder is
// next looked at) and stays with it for the run; a removed entry's name is free for a new one,
// never given to another entry. Lookups cost O(log n). The host folder is listed again only
// when its stamp changed (an entry added, removed or renamed), or, while it changed too lately
// for its stamp to tell (a second or two), at an opendir and at a lookup that finds nothing.
// The card is read-only. Files are opened without blocking and their type is checked on the
// open descriptor. Reads can be made to fail for tests.
#ifndef SIM_FILES_H
#define SIM_FILES_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/card_bottom.h"
#include "sim/fat_names.h"

namespace sim {

class Kernel;

class Card {
public:
    // hostRoot "": no card in the camera.
    Card(Kernel& k, const std::string& hostRoot, fat::CardOrder order = {}, bool longNames = false);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // The host path of a camera path, or "" when it names nothing on the card.
    std::string resolve(const char* path) const;

    // Listing order of one folder of the card ("/B/" or "/B/SUB/"): these entries (host names)
    // were written first, in this order, and are listed so whatever the card order; the others
    // follow in the card's order.
    void setDirectoryOrder(const std::string& cameraDir, std::vector<std::string> names);

    // A folder as the camera sees it: host names and shown names, in listing order.
    struct Entry {
        std::string host, shown;
    };
    // False when hostDir is not a folder that can be listed.
    bool listing(const std::string& hostDir, std::vector<Entry>* entries) const;
    bool longNames() const { return longNames_; }
    // How many times a host folder has been read (entries looked up on the host) this boot.
    uint64_t folderReads() const { return folderReads_; }

    // Fault injection: the nth read from now (1 = the next one) fails with -1, counting only
    // reads of files whose camera path contains `pathPart` ("" counts every read).
    void failRead(uint64_t nth, const std::string& pathPart = "");
    uint64_t readCount() const { return reads_; }

    // Called when a listing reaches its end (readdir returns null), with the folder's camera path:
    // front ends count the play list's passes by it.
    std::function<void(const std::string& cameraDir)> onListingEnd;

    std::size_t openFiles() const { return fds_.size(); }
    std::size_t openDirectories() const { return dirs_.size(); }
    // The camera path an open file descriptor was opened with, "" for an unknown descriptor.
    std::string pathOf(int fd) const;
    // The path of the last open that failed, "" once an open succeeds again: a caller that
    // passes on the -1 of a failed open (loadModule) can still say which file it was.
    const std::string& lastFailedOpen() const { return lastFailedOpen_; }

    // The implementation of the C calls (files.cpp).
    int openPath(const char* path, int flags);
    int readFd(int fd, char* buf, std::size_t n);
    int closeFd(int fd);
    void* openDirectory(const char* path);
    void* nextEntry(void* dir);
    int closeDirectory(void* dir);

private:
    struct Open {
        std::string cameraPath;
        int hostFd; // -1 for a directory
        uint64_t offset;
    };
    // One folder as the card's directory holds it.
    struct Folder {
        std::string canonical;   // the host folder's canonical path (a test's pinned order)
        std::vector<Entry> items; // written order (a test's pinned entries first)
        std::map<std::string, std::size_t> byName; // the name looked up (upper case for short names) -> item
        std::vector<std::size_t> order;             // listing order (indices into items)
        fat::Namer names;
        host::DirStamp stamp;
    };
    // The folder at hostDir, read again from the host when it may have changed (`listingNow`:
    // the caller lists it, so a change the stamp may not show is looked for too); null when
    // hostDir is not a folder.
    Folder* folder(const std::string& hostDir, bool listingNow) const;
    void update(Folder& f, const std::string& hostDir) const;
    std::string key(const std::string& name) const;

    Kernel& k_;
    std::string root_; // canonical host path of the card, or ""
    mutable std::map<std::string, Folder> folders_; // host path -> folder
    mutable uint64_t folderReads_ = 0;
    fat::CardOrder cardOrder_;
    bool longNames_;
    std::map<int, Open> fds_;
    std::set<void*> dirs_;
    std::map<std::string, std::vector<std::string>> order_;
    uint64_t reads_ = 0;
    uint64_t failAt_ = 0;
    std::string failPart_;
    uint64_t matchingReads_ = 0;
    std::string lastFailedOpen_;
};

} // namespace sim

#endif

// The storage card (see files.h) and the run-time library's open, read, close, fopen, fread,
// fclose, opendir, readdir and closedir (host names sim_*).
#include "sim/files.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "sim/card_bottom.h"
#include "sim/kernel.h"
#include "sim/simulator.h"

#define PLATFORM_HOSTED_NAMES 1
#include "platform/vxworks.h"

// The stream behind fopen holds no buffer and no position: the offset is kept with the descriptor
// in the Card, so fread and read on the same descriptor continue from each other.
struct vx_file {
    int fd;
};

// An open directory is a snapshot: the names are collected once by openDirectory, and next is the
// index of the one to hand out. The pointer readdir returns is to entry, so the next readdir
// overwrites it and closedir frees it.
struct vx_dir {
    std::vector<std::string> names;
    std::size_t next;
    vx_dirent entry;
    std::string cameraPath;
};

namespace sim {

namespace {
constexpr int kFirstFd = 3;
constexpr int kMaxFds = 50; // descriptors 3..52
// A folder that changed less than this long ago may change again without its stamp showing it
// (file systems stamp with a clock of a few milliseconds; FAT's modification time counts 2 s).
constexpr int64_t kStampResolution = 2'000'000'000; // ns
} // namespace

Card::Card(Kernel& k, const std::string& hostRoot, fat::CardOrder order, bool longNames)
    : k_(k), cardOrder_(order), longNames_(longNames) {
    // With no card root_ stays empty, and resolve() then refuses every path.
    if (!hostRoot.empty()) root_ = host::canonical(hostRoot);
}

Card::~Card() {
    for (auto& [fd, o] : fds_)
        if (o.hostFd >= 0) host::closeHost(o.hostFd);
    // The set holds plain pointers; the cast back is needed for the names and the path inside to
    // be destroyed.
    for (void* d : dirs_) delete static_cast<vx_dir*>(d);
}

std::string Card::resolve(const char* path) const {
    if (!path || root_.empty()) return "";
    std::string p(path);
    if (p.size() < 2 || p.compare(0, 2, "/B") != 0 || (p.size() > 2 && p[2] != '/')) return "";
    std::vector<std::string> parts;
    std::size_t i = 2;
    while (i < p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string c = p.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (parts.empty()) return ""; // above the card: names nothing
            parts.pop_back();
            continue;
        }
        parts.push_back(c);
    }
    // Each component is looked up in its folder as the camera's file system shows it.
    std::string h = root_;
    for (auto& c : parts) {
        Folder* f = folder(h, false);
        if (!f) return "";
        auto it = f->byName.find(key(c));
        if (it == f->byName.end() && f->stamp.age < kStampResolution) {
            update(*f, h); // an entry written since, in the same instant of the folder's stamp
            it = f->byName.find(key(c));
        }
        if (it == f->byName.end()) return "";
        h += "/" + f->items[it->second].host;
    }
    // A symbolic link on the card must not lead out of it either.
    std::string canon = host::canonical(h);
    if (canon.empty()) return "";
    if (canon != root_ && canon.compare(0, root_.size() + 1, root_ + "/") != 0) return "";
    return canon;
}

std::string Card::key(const std::string& name) const { return longNames_ ? name : fat::foldCase(name); }

Card::Folder* Card::folder(const std::string& hostDir, bool listingNow) const {
    const host::DirStamp stamp = host::stampOf(hostDir);
    if (!stamp.ok) {
        folders_.erase(hostDir);
        return nullptr;
    }
    auto [it, made] = folders_.try_emplace(hostDir);
    Folder& f = it->second;
    if (made) f.canonical = host::canonical(hostDir);
    if (made || !(stamp == f.stamp) || (listingNow && f.stamp.age < kStampResolution)) update(f, hostDir);
    return &f;
}

// Reads the host folder's names and brings the folder up to date: entries gone are dropped
// (their names are free again), entries new to it are added in written order with the next
// names; every other entry keeps its place and its name.
void Card::update(Folder& f, const std::string& hostDir) const {
    ++folderReads_;
    f.stamp = host::stampOf(hostDir);
    std::vector<std::string> present;
    if (!host::listDirectory(hostDir, &present)) return;
    std::sort(present.begin(), present.end());
    std::vector<Entry> kept;
    std::set<std::string> known;
    for (std::size_t i = 0; i < f.items.size(); ++i) {
        if (std::binary_search(present.begin(), present.end(), f.items[i].host)) {
            known.insert(f.items[i].host);
            kept.push_back(std::move(f.items[i]));
        } else if (!longNames_) {
            f.names.release(f.items[i].shown);
        }
    }
    const bool changed = kept.size() != f.items.size() || known.size() != present.size();
    f.items = std::move(kept);
    if (!changed && !f.order.empty()) return;
    // New entries in written order: by the time each was written; entries made within one tick
    // of the host's clock (a program writing several files at once) by name, so that the
    // listing is the same at every run (inode numbers, which a busy file system reuses, are
    // not). The entries a test named go first.
    std::vector<std::pair<int64_t, std::string>> added;
    for (const std::string& n : present)
        if (!known.count(n)) added.push_back({host::writtenTime(hostDir + "/" + n), n});
    std::sort(added.begin(), added.end());
    auto ord = order_.find(f.canonical);
    if (ord != order_.end()) {
        std::size_t pinned = 0;
        for (const std::string& n : ord->second) {
            auto it = std::find_if(added.begin() + long(pinned), added.end(),
                                   [&](const auto& e) { return e.second == n; });
            if (it == added.end()) continue;
            std::rotate(added.begin() + long(pinned), it, it + 1);
            ++pinned;
        }
    }
    for (auto& [when, n] : added) {
        std::string shown = longNames_ ? n : f.names.give(n);
        if (shown.empty()) {
            k_.log("card: no short name is left for \"" + n + "\"; it is not shown");
            continue;
        }
        f.items.push_back({n, std::move(shown)});
    }
    f.byName.clear();
    for (std::size_t i = 0; i < f.items.size(); ++i) f.byName.emplace(key(f.items[i].shown), i);
    // Listing order: a test's pinned entries as they are, the others as the card order says.
    std::size_t pinned = 0;
    if (ord != order_.end())
        while (pinned < f.items.size() &&
               std::find(ord->second.begin(), ord->second.end(), f.items[pinned].host) != ord->second.end())
            ++pinned;
    std::vector<std::string> rest;
    for (std::size_t i = pinned; i < f.items.size(); ++i) rest.push_back(f.items[i].shown);
    const std::string rel = hostDir.size() > root_.size() ? hostDir.substr(root_.size()) : std::string("/");
    f.order.clear();
    for (std::size_t i = 0; i < pinned; ++i) f.order.push_back(i);
    for (std::size_t k : fat::listingOrder(cardOrder_, rest, rel)) f.order.push_back(pinned + k);
}

bool Card::listing(const std::string& hostDir, std::vector<Entry>* out) const {
    const Folder* f = folder(hostDir, true);
    if (!f) return false;
    for (std::size_t i : f->order) out->push_back(f->items[i]);
    return true;
}

void Card::setDirectoryOrder(const std::string& cameraDir, std::vector<std::string> names) {
    std::string h = resolve(cameraDir.c_str());
    order_[h.empty() ? cameraDir : h] = std::move(names);
    // The folder is read again with that written order, and its names are given again.
    for (auto it = folders_.begin(); it != folders_.end();)
        it = it->second.canonical == h ? folders_.erase(it) : std::next(it);
}

void Card::failRead(uint64_t nth, const std::string& pathPart) {
    failPart_ = pathPart;
    // Counting starts afresh, so a new call replaces a fault that has not struck yet; nth 0
    // disarms it.
    matchingReads_ = 0;
    failAt_ = nth;
}

std::string Card::pathOf(int fd) const {
    auto it = fds_.find(fd);
    return it == fds_.end() ? std::string() : it->second.cameraPath;
}

int Card::openPath(const char* path, int flags) {
    const char* shown = path ? path : "(null)";
    // Recorded before the first check, so that each early return below leaves it set.
    lastFailedOpen_ = shown; // until the open succeeds
    if ((flags & 3) != VX_O_RDONLY) {
        k_.log(std::string("open \"") + shown + "\": the card is read-only");
        return -1;
    }
    // A null path resolves to "" and ends here, so path is not null when the descriptor is stored
    // further down.
    std::string h = resolve(path);
    if (h.empty()) {
        k_.log(std::string("open \"") + shown + "\": not found");
        return -1;
    }
    // The lowest free number is taken, so a closed descriptor's number comes back soon. With 3 to
    // 52 in use the search ends at 53 and is refused before the host file is opened, leaving
    // nothing to release.
    int fd = kFirstFd;
    while (fds_.count(fd)) ++fd;
    if (fd >= kFirstFd + kMaxFds) {
        k_.log(std::string("open \"") + shown + "\": too many open files");
        return -1;
    }
    // The type is checked on the open descriptor, so a file swapped for a FIFO or a device
    // after the lookup is refused, and the open itself never waits.
    host::Kind kind = host::Kind::Missing;
    int hostFd = host::openForReading(h, &kind);
    if (kind != host::Kind::File && kind != host::Kind::Directory) {
        k_.log(std::string("open \"") + shown + "\": " +
               (kind == host::Kind::Other ? "not a file" : "unreadable"));
        return -1;
    }
    lastFailedOpen_.clear();
    // The offset belongs to this open: a file opened twice is read independently through each
    // descriptor.
    fds_[fd] = Open{path, hostFd, 0};
    k_.log(std::string("open \"") + shown + "\" -> fd" + std::to_string(fd));
    return fd;
}

int Card::readFd(int fd, char* buf, std::size_t n) {
    auto it = fds_.find(fd);
    if (it == fds_.end()) {
        k_.misuse("read on unknown descriptor " + std::to_string(fd));
        return -1;
    }
    ++reads_;
    Open& o = it->second;
    // The order of the tests does the counting: matchingReads_ rises only while a fault is armed
    // and the path matches. After failRead(2, "SONG"), reads of other files do not count and the
    // second read of a SONG file fails.
    if (failAt_ && (failPart_.empty() || o.cameraPath.find(failPart_) != std::string::npos) &&
        ++matchingReads_ == failAt_) {
        // The fault strikes once. The offset has not moved, so a repeated read gets the bytes this
        // one would have got.
        failAt_ = 0;
        k_.log("fault: read fd" + std::to_string(fd) + " fails");
        return -1;
    }
    // A directory can be opened but not read. A null buffer is accepted only for a read of zero
    // bytes.
    if (o.hostFd < 0 || (!buf && n)) return -1;
    // The count read is returned as an int, so a larger request is shortened rather than wrapped
    // to a negative result.
    if (n > std::size_t(INT_MAX)) n = std::size_t(INT_MAX);
    long r = host::readAt(o.hostFd, buf, n, o.offset);
    if (r < 0) return -1;
    // Moves by what was really read; after a short read the next one goes on right behind it, and
    // after a failed one the offset is unchanged.
    o.offset += uint64_t(r);
    k_.log("read fd" + std::to_string(fd) + " " + std::to_string(n) + " -> " + std::to_string(r));
    return int(r);
}

int Card::closeFd(int fd) {
    auto it = fds_.find(fd);
    if (it == fds_.end()) {
        k_.misuse("close on unknown descriptor " + std::to_string(fd));
        return -1;
    }
    if (it->second.hostFd >= 0) host::closeHost(it->second.hostFd);
    fds_.erase(it);
    k_.log("close fd" + std::to_string(fd));
    return 0;
}

void* Card::openDirectory(const char* path) {
    std::string h = resolve(path);
    std::vector<Entry> entries;
    if (h.empty() || !listing(h, &entries)) {
        k_.log(std::string("opendir \"") + (path ? path : "(null)") + "\": not found");
        return nullptr;
    }
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.shown);
    // A null path has already returned above, since it resolves to "". The path is kept as the
    // caller wrote it, for openPaths() and onListingEnd.
    auto* d = new vx_dir{std::move(names), 0, {}, path};
    dirs_.insert(d);
    k_.log(std::string("opendir \"") + path + "\": " + std::to_string(d->names.size()) + " entries");
    return d;
}

void* Card::nextEntry(void* dir) {
    // The pointer is only looked up, not followed, until it is known to be an open handle.
    if (!dirs_.count(dir)) {
        k_.misuse("readdir on an unknown directory handle");
        return nullptr;
    }
    auto* d = static_cast<vx_dir*>(dir);
    // A name that does not fit the entry is not handed out truncated.
    while (d->next < d->names.size() && d->names[d->next].size() >= sizeof d->entry.d_name) ++d->next;
    if (d->next >= d->names.size()) {
        // Runs at each readdir past the last name, so a caller that asks again after the null
        // triggers it again.
        if (onListingEnd) onListingEnd(d->cameraPath);
        return nullptr;
    }
    const std::string& n = d->names[d->next++];
    // The loop above left only names shorter than d_name, so the terminating zero fits as well.
    std::memcpy(d->entry.d_name, n.c_str(), n.size() + 1);
    return &d->entry;
}

int Card::closeDirectory(void* dir) {
    if (!dirs_.count(dir)) {
        k_.misuse("closedir on an unknown directory handle");
        return -1;
    }
    // Out of the set before it is freed, so that later calls with this pointer are refused instead
    // of reaching freed memory.
    dirs_.erase(dir);
    delete static_cast<vx_dir*>(dir);
    k_.log("closedir");
    return 0;
}

} // namespace sim

namespace {

// Null when no simulator is current; the C calls below then fail before they touch a kernel.
sim::Card* card() {
    sim::Simulator* s = sim::current();
    return s ? &s->card() : nullptr;
}

} // namespace

// File calls are kernel calls too: boundaries for interrupts and preemption.
extern "C" int sim_open(const char* path, int flags, int mode) {
    (void)mode;
    sim::Card* c = card();
    if (!c) return -1;
    sim::Kernel& k = sim::current()->kernel();
    // Each call that enters the kernel must leave it again, also when the Card reports a failure;
    // the result is therefore kept and returned after leave().
    k.enter();
    int fd = c->openPath(path, flags);
    k.leave();
    return fd;
}

extern "C" int sim_read(int fd, char* buffer, size_t maxbytes) {
    sim::Card* c = card();
    if (!c) return -1;
    sim::Kernel& k = sim::current()->kernel();
    k.enter();
    int n = c->readFd(fd, buffer, maxbytes);
    k.leave();
    return n;
}

extern "C" int sim_close(int fd) {
    sim::Card* c = card();
    if (!c) return -1;
    sim::Kernel& k = sim::current()->kernel();
    k.enter();
    int rc = c->closeFd(fd);
    k.leave();
    return rc;
}

extern "C" vx_FILE* sim_fopen(const char* path, const char* mode) {
    sim::Card* c = card();
    if (!c) return nullptr;
    // A refused mode never reaches openPath(), so lastFailedOpen() does not change.
    if (!mode || (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rb") != 0)) {
        sim::current()->kernel().log(std::string("fopen mode \"") + (mode ? mode : "(null)") +
                                     "\": the card is read-only");
        return nullptr;
    }
    // sim_open enters and leaves the kernel itself, so there is no enter() around it here.
    int fd = sim_open(path, 0, 0);
    if (fd < 0) return nullptr;
    return new vx_file{fd};
}

extern "C" size_t sim_fread(void* buf, size_t size, size_t count, vx_FILE* fp) {
    if (!fp || size == 0 || count == 0) return 0;
    // The product would wrap around and let a small read pass for a huge one.
    if (count > SIZE_MAX / size) return 0;
    size_t want = size * count, got = 0;
    char* p = static_cast<char*>(buf);
    // Each round is a read of its own for the kernel, readCount() and failRead(). The loop goes on
    // after a short read and stops at the end of the file or at an error, which look alike to the
    // caller.
    while (got < want) {
        int n = sim_read(fp->fd, p + got, want - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    // Only whole items count: size 4 and count 10 on a 10-byte file return 2. The last 2 bytes are
    // in buf too, and the offset is past them.
    return got / size;
}

extern "C" int sim_fclose(vx_FILE* fp) {
    if (!fp) return -1;
    int rc = sim_close(fp->fd);
    // The stream is freed even when the close failed, so fp must not be used again whatever the
    // result.
    delete fp;
    return rc;
}

extern "C" vx_DIR* sim_opendir(const char* dirName) {
    sim::Card* c = card();
    if (!c) return nullptr;
    sim::Kernel& k = sim::current()->kernel();
    k.enter();
    void* d = c->openDirectory(dirName);
    k.leave();
    return static_cast<vx_DIR*>(d);
}

extern "C" struct vx_dirent* sim_readdir(vx_DIR* pDir) {
    sim::Card* c = card();
    if (!c) return nullptr;
    sim::Kernel& k = sim::current()->kernel();
    k.enter();
    // Null stands both for the end of the listing and for an unknown handle; only the latter is
    // reported as misuse.
    void* e = c->nextEntry(pDir);
    k.leave();
    return static_cast<vx_dirent*>(e);
}

extern "C" int sim_closedir(vx_DIR* pDir) {
    sim::Card* c = card();
    if (!c) return -1;
    sim::Kernel& k = sim::current()->kernel();
    k.enter();
    int rc = c->closeDirectory(pDir);
    k.leave();
    return rc;
}

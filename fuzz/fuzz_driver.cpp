// The replay-and-mutate driver that turns a fuzz target into a plain program: it runs every seed
// (the target's own and the corpus files named on the command line), then a fixed number of
// mutated inputs drawn from them with a fixed seed, so that a run is the same on every machine.
// Mutations: bit flips, random bytes, small arithmetic, inserts, deletes, copies inside the
// input, splices of two inputs, size fields set to extremes (1, 2 or 4 bytes, both byte orders),
// truncations and the target's tokens. Each input is handed over in a heap block of exactly its
// size, so that AddressSanitizer sees a read one byte past the end.
//
// It fails (exit status 1) when fewer inputs than --min-inputs ran; a crash or a sanitizer
// report ends the program with the sanitizer's status. Either way the input that was running is
// written to fuzz-crash-<target>.bin in the working folder, and its number is printed, so that
// `--only N` (the same seed and corpus) runs it alone.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "apps/common/version.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using fuzz::Bytes;

// splitmix64: a fixed generator, independent of the standard library's distributions.
struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : size_t(next() % n); }
};

bool trace_counts = false; // --trace: each input's number, size and count
const Bytes* current = nullptr;
long current_index = -1;

void save_current() {
    if (current == nullptr) return;
    std::string path = std::string("fuzz-crash-") + fuzz::target().name + ".bin";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!current->empty()) std::fwrite(current->data(), 1, current->size(), f);
        std::fclose(f);
    }
    std::fprintf(stderr, "%s: input #%ld (%zu bytes) failed; written to %s\n", fuzz::target().name,
                 current_index, current->size(), path.c_str());
}

void on_signal(int sig) {
    save_current();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void mutate_once(Bytes& b, const std::vector<Bytes>& pool, Rng& r, size_t max_len) {
    const auto& tokens = fuzz::target().tokens;
    switch (r.below(11)) {
    case 0: // flip one bit
        if (!b.empty()) b[r.below(b.size())] ^= uint8_t(1u << r.below(8));
        break;
    case 1: // one random byte
        if (!b.empty()) b[r.below(b.size())] = uint8_t(r.next());
        break;
    case 2: { // small arithmetic on one byte
        if (b.empty()) break;
        size_t i = r.below(b.size());
        b[i] = uint8_t(b[i] + int(r.below(33)) - 16);
        break;
    }
    case 3: { // insert 1-16 random bytes or a run of one byte
        size_t at = r.below(b.size() + 1), n = 1 + r.below(16);
        Bytes ins(n);
        bool run = r.below(2) == 0;
        uint8_t v = uint8_t(r.next());
        for (auto& x : ins) x = run ? v : uint8_t(r.next());
        b.insert(b.begin() + long(at), ins.begin(), ins.end());
        break;
    }
    case 4: { // delete a range
        if (b.empty()) break;
        size_t at = r.below(b.size()), n = 1 + r.below(std::min<size_t>(b.size() - at, 64));
        b.erase(b.begin() + long(at), b.begin() + long(at + n));
        break;
    }
    case 5: { // copy a range inside the input
        if (b.size() < 2) break;
        size_t from = r.below(b.size()), to = r.below(b.size());
        size_t n = 1 + r.below(std::min(b.size() - std::max(from, to), size_t(64)));
        std::memmove(b.data() + to, b.data() + from, n);
        break;
    }
    case 6: { // splice: a prefix of this input and a suffix of another
        const Bytes& o = pool[r.below(pool.size())];
        size_t keep = r.below(b.size() + 1), from = r.below(o.size() + 1);
        b.resize(keep);
        b.insert(b.end(), o.begin() + long(from), o.end());
        break;
    }
    case 7: { // a size field set to an extreme, 1, 2 or 4 bytes, either byte order
        static const uint32_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
                                          0x7F7F7F7F, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
        const size_t widths[] = {1, 2, 4};
        size_t w = widths[r.below(3)];
        if (b.size() < w) break;
        uint32_t v = values[r.below(sizeof values / sizeof values[0])];
        size_t at = r.below(b.size() - w + 1);
        bool big = r.below(2) == 0;
        for (size_t k = 0; k < w; ++k) {
            size_t shift = 8 * (big ? w - 1 - k : k);
            b[at + k] = uint8_t(v >> shift);
        }
        break;
    }
    case 8: // truncate
        b.resize(r.below(b.size() + 1));
        break;
    case 9: { // a token, inserted or written over
        if (tokens.empty()) break;
        const Bytes& t = tokens[r.below(tokens.size())];
        size_t at = r.below(b.size() + 1);
        if (r.below(2) == 0 || at + t.size() > b.size()) {
            b.insert(b.begin() + long(at), t.begin(), t.end());
        } else {
            std::copy(t.begin(), t.end(), b.begin() + long(at));
        }
        break;
    }
    default: { // several random bytes in one stretch
        if (b.empty()) break;
        size_t at = r.below(b.size()), n = 1 + r.below(std::min<size_t>(b.size() - at, 8));
        for (size_t k = 0; k < n; ++k) b[at + k] = uint8_t(r.next());
        break;
    }
    }
    if (b.size() > max_len) b.resize(max_len);
}

bool wanted(const std::filesystem::path& p) {
    const auto& ext = fuzz::target().extensions;
    if (ext.empty()) return true;
    std::string e = p.extension().string();
    for (auto& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::find(ext.begin(), ext.end(), e) != ext.end();
}

// A corpus file gives its first max_len bytes, and a window from its middle when it is long.
void add_file(const std::filesystem::path& p, size_t max_len, std::vector<Bytes>& pool) {
    std::ifstream in(p, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pool.emplace_back(all.begin(), all.begin() + long(std::min(all.size(), max_len)));
    if (all.size() > 2 * max_len) {
        size_t mid = all.size() / 2;
        pool.emplace_back(all.begin() + long(mid), all.begin() + long(mid + max_len));
    }
}

void run_one(const Bytes& b, long index) {
    current = &b;
    current_index = index;
    // A block of exactly the input's size (libFuzzer does the same).
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
    if (!b.empty()) std::memcpy(copy, b.data(), b.size());
    long before = fuzz::counter;
    LLVMFuzzerTestOneInput(copy, b.size());
    if (trace_counts) std::printf("#%ld %zu bytes: %ld\n", index, b.size(), fuzz::counter - before);
    std::free(copy);
    current = nullptr;
}

int usage(const char* prog, int status) {
    std::fprintf(status ? stderr : stdout,
                 "usage: %s [options] [CORPUS_FILE_OR_FOLDER...]\n"
                 "Runs every seed, then a fixed number of mutated inputs (deterministic).\n"
                 "  --mutations N     mutated inputs to run (default 10000)\n"
                 "  --seed N          seed of the mutation generator (default 1)\n"
                 "  --min-inputs N    fail when fewer inputs ran (default 10000)\n"
                 "  --max-len N       cut inputs to N bytes (default: the target's)\n"
                 "  --only N          run input number N alone (as numbered by a full run)\n"
                 "  --trace           print each input's number, size and the target's count\n"
                 "  --write-seeds DIR write the built-in seeds as files (a libFuzzer corpus)\n"
                 "  --version         the version of this program\n"
                 "Missing corpus paths are skipped with a note.\n",
                 prog);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const fuzz::Target& t = fuzz::target();
    long mutations = 10000, min_inputs = 10000, only = -1;
    uint64_t seed = 1;
    size_t max_len = t.max_len;
    std::string write_dir;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", argv[0], name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") return usage(argv[0], 0);
        else if (a == "--version") {
            const char* slash = std::strrchr(argv[0], '/');
            print_version(slash ? slash + 1 : argv[0]);
            return 0;
        }
        else if (a == "--mutations") mutations = std::atol(value("--mutations"));
        else if (a == "--seed") seed = std::strtoull(value("--seed"), nullptr, 0);
        else if (a == "--min-inputs") min_inputs = std::atol(value("--min-inputs"));
        else if (a == "--max-len") max_len = size_t(std::atol(value("--max-len")));
        else if (a == "--only") only = std::atol(value("--only"));
        else if (a == "--trace") trace_counts = true;
        else if (a == "--write-seeds") write_dir = value("--write-seeds");
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], a.c_str());
            return usage(argv[0], 2);
        } else paths.push_back(a);
    }
    if (max_len == 0) max_len = 1;

    std::vector<Bytes> pool;
    if (t.seeds) t.seeds(pool);
    for (auto& s : pool)
        if (s.size() > max_len) s.resize(max_len);
    if (!write_dir.empty()) {
        std::filesystem::create_directories(write_dir);
        for (size_t k = 0; k < pool.size(); ++k) {
            std::ofstream out(write_dir + "/seed-" + std::to_string(k), std::ios::binary);
            out.write(reinterpret_cast<const char*>(pool[k].data()), long(pool[k].size()));
        }
        std::printf("%s: %zu seeds written to %s\n", t.name, pool.size(), write_dir.c_str());
        return 0;
    }
    size_t files = 0;
    for (auto& p : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> list;
            for (auto& e : std::filesystem::recursive_directory_iterator(p, ec))
                if (e.is_regular_file() && wanted(e.path())) list.push_back(e.path());
            std::sort(list.begin(), list.end()); // the same order everywhere
            for (auto& f : list) add_file(f, max_len, pool), ++files;
        } else if (std::filesystem::is_regular_file(p, ec)) {
            add_file(p, max_len, pool), ++files;
        } else {
            std::printf("%s: corpus path %s is absent, skipped\n", t.name, p.c_str());
        }
    }
    if (pool.empty()) pool.emplace_back();

    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(save_current);
    std::signal(SIGSEGV, on_signal);
    std::signal(SIGABRT, on_signal);
    std::signal(SIGFPE, on_signal);
    std::signal(SIGBUS, on_signal);
    std::signal(SIGILL, on_signal);

    auto t0 = std::chrono::steady_clock::now();
    long ran = 0, index = 0;
    for (auto& s : pool) {
        if (only < 0 || only == index) run_one(s, index), ++ran;
        ++index;
    }
    Rng rng{seed};
    size_t biggest = 0;
    for (long m = 0; m < mutations; ++m, ++index) {
        Bytes b = pool[rng.below(pool.size())];
        size_t ops = 1 + rng.below(4);
        for (size_t k = 0; k < ops; ++k) mutate_once(b, pool, rng, max_len);
        biggest = std::max(biggest, b.size());
        if (only < 0 || only == index) run_one(b, index), ++ran;
        if (only >= 0 && index >= only) break;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %ld inputs run (%zu seeds from %zu corpus files and the built-in set, %ld mutated, "
                "seed %llu, largest %zu bytes) in %.1f s\n",
                t.name, ran, pool.size(), files, mutations, (unsigned long long)seed, biggest, secs);
    if (fuzz::counter_name) std::printf("%s: %ld %s\n", t.name, fuzz::counter, fuzz::counter_name);
    if (only < 0 && ran < min_inputs) {
        std::fprintf(stderr, "%s: only %ld inputs ran, fewer than the %ld required\n", t.name, ran,
                     min_inputs);
        return 1;
    }
    return 0;
}

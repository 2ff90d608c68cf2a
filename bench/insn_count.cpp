// Counts the instructions a PowerPC program executes under qemu-ppc and attributes them to the
// program's functions, from qemu's own logs:
//   qemu-ppc -d nochain,exec,in_asm -D LOG prog ...
// "in_asm" prints every translation block once, when it is translated: its first address and
// one line per guest instruction; "exec" with "nochain" prints one line for every execution of a
// block (unchained blocks always return to the loop that logs them). The instruction count is
// the sum, over executed blocks, of the block's length; each block is attributed to the
// function containing its first instruction (blocks end at branches, so they stay inside one
// function).
//
// Phases: a function whose name starts with the marker prefix (default "bench_phase_") switches
// the phase to the rest of its name when its first block executes, so that a program can say
// which instructions belong to set-up and which to steady-state work.
//
// Callers: with --charge GROUP, the instructions of the functions of GROUP (the software
// floating-point routines, say) are also charged to the function outside GROUP that ran last
// before them, the one that called them, giving each function's cost including those routines.
//
// Usage: insn_count --symbols NM_OUTPUT [--group NAME=NM_OUTPUT ...] [--charge GROUP]
//                   [--marker PREFIX] [--top N] [LOG]  (LOG defaults to standard input; a FIFO
//                   works)
// NM_OUTPUT files are `nm -n --defined-only` listings; groups classify functions by name.
//
// Cycles: beside the instructions, an estimate of the clocks an MPC8xx core (MPC860) needs for
// them, from the core's documented instruction timings: one instruction issued per clock; the
// result of an integer multiply (mullw, mulhw, mulhwu, mulli) and of a load is available two
// clocks after issue, so an instruction that uses it at once waits one clock; a divide (divw,
// divwu) takes 11 clocks (its worst case; it does not pipeline); load/store multiple take one
// clock per register; a taken branch takes two clocks (one lost to the refetch). Instruction
// cache misses, data cache misses and the bus are not modelled: this is the core's best case for
// the instruction stream, a floor, not a measurement. The dependency is looked for between
// neighbours inside a translation block (blocks end at branches, where the taken-branch clock
// is counted from the next block executed: a block that does not start at the instruction after
// the branch).
//
// Instruction cache: beside that floor, the same clocks with the misses of a model of the core's
// instruction cache (--icache SIZE,WAYS,LINE, default the MPC860's 4096 bytes, 2 ways, 16-byte
// lines; least recently used way replaced) at --miss-clocks clocks each (default 10: the line
// comes in one burst of four beats from memory, taken as 2-1-1-1 bus clocks after the request
// with the bus at the core's clock, plus the request, the restart of the fetch and the core's
// stall before it: an assumption of this model, not a measured figure). Every line that an
// executed block's instructions touch is looked up in block order; data accesses and the bus's
// other traffic are not modelled. --sweep SIZE[,SIZE...] models caches of those sizes (the ways
// and line of --icache) beside it, in the same pass, and prints their misses per phase
// ("SWEEP phase=P cache=SIZE,WAYS,LINE misses=N").
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>
#include "../apps/common/version.h"

namespace {

struct Symbol {
    uint32_t addr;
    std::string name;
};

struct Block {
    uint32_t insns = 0;  // length of the latest translation at this address
    uint32_t cycles = 0; // its clocks without the taken-branch clock
    uint32_t last = 0;   // address of its last instruction
    bool branch = false; // its last instruction is a branch
    int symbol = -1;     // index into symbols, -1 when outside every function
};

struct PhaseCounts {
    uint64_t total = 0;
    uint64_t cycles = 0;
    std::vector<uint64_t> cycles_by_symbol;
    uint64_t blocks = 0;
    std::vector<uint64_t> by_symbol;
    std::vector<uint64_t> charged; // instructions of the charged group, by calling function
    std::vector<uint64_t> entries; // executions of each function's first block: its calls
    std::vector<uint64_t> misses_by_symbol;
    uint64_t unknown = 0;
    uint64_t misses = 0; // instruction cache misses
    std::vector<uint64_t> sweep_misses; // by cache of the sweep
};

// A set-associative instruction cache, least recently used way replaced.
class ICache {
public:
    ICache(uint32_t size, uint32_t ways, uint32_t line) : ways_(ways), shift_(0)
    {
        while ((1u << shift_) < line)
            ++shift_;
        sets_ = size / (ways * line);
        tags_.assign(static_cast<size_t>(sets_) * ways, UINT32_MAX);
        age_.assign(tags_.size(), 0);
    }
    // Looks up the lines of [first, last]; returns the misses.
    uint32_t touch(uint32_t first, uint32_t last)
    {
        uint32_t m = 0;
        for (uint32_t l = first >> shift_; l <= last >> shift_; ++l) {
            const size_t set = (l % sets_) * ways_;
            ++clock_;
            size_t victim = set;
            bool hit = false;
            for (size_t w = set; w < set + ways_; ++w) {
                if (tags_[w] == l) {
                    age_[w] = clock_;
                    hit = true;
                    break;
                }
                if (age_[w] < age_[victim])
                    victim = w;
            }
            if (!hit) {
                tags_[victim] = l;
                age_[victim] = clock_;
                ++m;
            }
        }
        return m;
    }

private:
    uint32_t ways_, shift_, sets_ = 1;
    uint64_t clock_ = 0;
    std::vector<uint32_t> tags_;
    std::vector<uint64_t> age_;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: insn_count --symbols NM_OUTPUT [--group NAME=NM_OUTPUT ...] "
                 "[--charge GROUP] [--marker PREFIX] [--top N] [LOG]\n"
                 "Counts the instructions of a qemu-ppc log (-d nochain,exec,in_asm) by function.\n"
                 "  --symbols NM_OUTPUT     the program's `nm -n --defined-only` listing\n"
                 "  --group NAME=NM_OUTPUT  functions of this listing form the group NAME\n"
                 "  --charge GROUP          also charge GROUP's instructions to the function that called them\n"
                 "  --marker PREFIX         functions named PREFIX... switch the phase (default bench_phase_)\n"
                 "  --top N                 functions listed per phase\n"
                 "  --icache SIZE,WAYS,LINE the instruction cache modelled (default 4096,2,16)\n"
                 "  --miss-clocks N         clocks a miss costs (default 10)\n"
                 "  --sweep SIZE[,SIZE...]  also model caches of these sizes (the ways and line of --icache)\n"
                 "  --version               the version of this program\n"
                 "  LOG                     the log (default: standard input; a FIFO works)\n");
}

// Reads text symbols ("T", "t", "W", "w") of an `nm -n` listing.
bool read_symbols(const std::string& path, std::vector<Symbol>& out)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "insn_count: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string addr, type, name;
        if (!(ls >> addr >> type >> name) || type.size() != 1)
            continue;
        if (type != "T" && type != "t" && type != "W" && type != "w")
            continue;
        out.push_back({static_cast<uint32_t>(std::strtoul(addr.c_str(), nullptr, 16)), name});
    }
    return true;
}

uint32_t parse_hex(const char* p, const char** end)
{
    uint32_t v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    for (;; ++p) {
        char c = *p;
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        v = v * 16 + d;
    }
    *end = p;
    return v;
}

// One instruction of an "in_asm" listing: "0xADDR:  HEXWORD  mnemonic  operands".
struct Insn {
    std::string op;
    std::vector<int> regs; // general registers named in the operands, in order (-1: not a GPR)
    bool first_is_gpr = false;
};

Insn parse_insn(const char* p)
{
    Insn in;
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ') // the instruction word
        ++p;
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ' && *p != '\n')
        in.op += *p++;
    bool first = true;
    for (; *p && *p != '\n'; ++p) {
        if (*p == 'r' && (p[-1] == ' ' || p[-1] == '(' || p[-1] == ',') && p[1] >= '0' && p[1] <= '9') {
            int r = 0;
            const char* q = p + 1;
            while (*q >= '0' && *q <= '9')
                r = r * 10 + (*q++ - '0');
            if (first)
                in.first_is_gpr = true;
            in.regs.push_back(r);
            first = false;
            p = q - 1;
        } else if (*p == ',') {
            first = false;
        }
    }
    return in;
}

bool starts(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The register an instruction writes and must have ready for its neighbour: loads and multiplies.
int late_result(const Insn& in)
{
    const std::string& o = in.op;
    const bool load = (o[0] == 'l' && (starts(o, "lbz") || starts(o, "lhz") || starts(o, "lha") ||
                                       starts(o, "lwz") || starts(o, "lwbrx") || starts(o, "lhbrx")));
    const bool mul = starts(o, "mullw") || starts(o, "mulhw") || starts(o, "mulli");
    return (load || mul) && in.first_is_gpr && !in.regs.empty() ? in.regs[0] : -1;
}

bool reads(const Insn& in, int r)
{
    const std::string& o = in.op;
    // instructions whose first register operand is a source
    const bool first_read = o[0] == 's' && o.size() > 1 && o[1] == 't' ? true
                          : starts(o, "cmp") || starts(o, "tw") || starts(o, "mt") || o[0] == 'b';
    for (size_t i = first_read || !in.first_is_gpr ? 0 : 1; i < in.regs.size(); ++i)
        if (in.regs[i] == r)
            return true;
    return false;
}

// Clocks of a block's instructions in order, without the taken-branch clock.
uint32_t block_cycles(const std::vector<Insn>& code)
{
    uint32_t c = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const std::string& o = code[i].op;
        c += 1;
        if (starts(o, "divw"))
            c += 10;
        else if ((o == "lmw" || o == "stmw") && !code[i].regs.empty())
            c += static_cast<uint32_t>(31 - code[i].regs[0]);
        const int r = late_result(code[i]);
        if (r >= 0 && i + 1 < code.size() && reads(code[i + 1], r))
            c += 1;
    }
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    std::string symbols_path, log_path, marker = "bench_phase_", charge;
    std::vector<std::pair<std::string, std::string>> group_args;
    size_t top = 25;
    uint32_t cache_size = 4096, cache_ways = 2, cache_line = 16, miss_clocks = 10;
    std::vector<uint32_t> sweep_sizes;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--version") {
            print_version("insn_count");
            return 0;
        }
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a == "--symbols" && i + 1 < argc) {
            symbols_path = argv[++i];
        } else if (a == "--group" && i + 1 < argc) {
            std::string g = argv[++i];
            size_t eq = g.find('=');
            if (eq == std::string::npos) {
                usage();
                return 2;
            }
            group_args.emplace_back(g.substr(0, eq), g.substr(eq + 1));
        } else if (a == "--charge" && i + 1 < argc) {
            charge = argv[++i];
        } else if (a == "--marker" && i + 1 < argc) {
            marker = argv[++i];
        } else if (a == "--icache" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%u,%u,%u", &cache_size, &cache_ways, &cache_line) != 3 || !cache_ways ||
                !cache_line || (cache_line & (cache_line - 1)) || cache_size < cache_ways * cache_line) {
                usage();
                return 2;
            }
        } else if (a == "--sweep" && i + 1 < argc) {
            std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                size_t comma = list.find(',', at);
                if (comma == std::string::npos)
                    comma = list.size();
                char* end = nullptr;
                const std::string item = list.substr(at, comma - at);
                const unsigned long v = std::strtoul(item.c_str(), &end, 10);
                if (item.empty() || *end != '\0' || v == 0) {
                    usage();
                    return 2;
                }
                sweep_sizes.push_back(static_cast<uint32_t>(v));
                at = comma + 1;
            }
        } else if (a == "--miss-clocks" && i + 1 < argc) {
            miss_clocks = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--top" && i + 1 < argc) {
            top = std::strtoul(argv[++i], nullptr, 10);
        } else if (!a.empty() && a[0] != '-' && log_path.empty()) {
            log_path = a;
        } else {
            usage();
            return 2;
        }
    }
    if (symbols_path.empty()) {
        usage();
        return 2;
    }
    for (uint32_t size : sweep_sizes)
        if (size < cache_ways * cache_line) {
            usage();
            return 2;
        }
    std::vector<Symbol> symbols;
    if (!read_symbols(symbols_path, symbols))
        return 1;
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const Symbol& a, const Symbol& b) { return a.addr < b.addr; });
    // Groups: function name -> group name; the first group that lists a name wins.
    std::unordered_map<std::string, std::string> group_of;
    std::vector<std::string> group_names;
    for (auto& [gname, path] : group_args) {
        std::vector<Symbol> gs;
        if (!read_symbols(path, gs))
            return 1;
        group_names.push_back(gname);
        for (auto& s : gs)
            group_of.emplace(s.name, gname);
    }
    group_names.push_back("other");
    std::vector<char> in_charged(symbols.size(), 0);
    for (size_t i = 0; i < symbols.size(); ++i) {
        auto g = group_of.find(symbols[i].name);
        in_charged[i] = !charge.empty() && g != group_of.end() && g->second == charge;
    }
    std::unordered_map<uint32_t, std::string> markers;
    for (auto& s : symbols)
        if (s.name.compare(0, marker.size(), marker) == 0)
            markers[s.addr] = s.name.substr(marker.size());

    FILE* in = stdin;
    if (!log_path.empty()) {
        in = std::fopen(log_path.c_str(), "r");
        if (!in) {
            std::fprintf(stderr, "insn_count: cannot read %s\n", log_path.c_str());
            return 1;
        }
    }
    auto symbol_at = [&](uint32_t pc) -> int {
        auto it = std::upper_bound(symbols.begin(), symbols.end(), pc,
                                   [](uint32_t v, const Symbol& s) { return v < s.addr; });
        if (it == symbols.begin())
            return -1;
        return static_cast<int>(it - symbols.begin()) - 1;
    };

    std::unordered_map<uint32_t, Block> blocks;
    std::vector<std::string> phase_order{"startup"};
    std::map<std::string, PhaseCounts> phases;
    PhaseCounts* cur = &phases["startup"];
    cur->by_symbol.assign(symbols.size(), 0);
    cur->charged.assign(symbols.size(), 0);
    cur->entries.assign(symbols.size(), 0);
    cur->cycles_by_symbol.assign(symbols.size(), 0);
    cur->misses_by_symbol.assign(symbols.size(), 0);
    cur->sweep_misses.assign(sweep_sizes.size(), 0);
    ICache icache(cache_size, cache_ways, cache_line);
    std::vector<ICache> sweep;
    for (uint32_t size : sweep_sizes)
        sweep.emplace_back(size, cache_ways, cache_line);
    int last_caller = -1; // the latest function outside the charged group
    const Block* prev = nullptr; // the block executed last
    uint64_t untranslated = 0;

    // Translation block being read from an "IN:" listing.
    bool in_block = false;
    uint32_t block_pc = 0, block_len = 0, block_last = 0;
    std::vector<Insn> block_code;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, in)) >= 0) {
        if (in_block) {
            if (line[0] == '0' && line[1] == 'x') {
                const char* end;
                uint32_t a = parse_hex(line, &end);
                if (*end == ':') {
                    if (block_len == 0)
                        block_pc = a;
                    ++block_len;
                    block_last = a;
                    block_code.push_back(parse_insn(end + 1));
                    continue;
                }
            }
            if (block_len > 0) {
                Block& b = blocks[block_pc];
                b.insns = block_len;
                b.cycles = block_cycles(block_code);
                b.last = block_last;
                b.branch = !block_code.back().op.empty() && block_code.back().op[0] == 'b';
                b.symbol = symbol_at(block_pc);
            }
            in_block = false;
        }
        if (std::strncmp(line, "IN:", 3) == 0) {
            in_block = true;
            block_len = 0;
            block_code.clear();
            continue;
        }
        if (std::strncmp(line, "Trace ", 6) == 0) {
            const char* p = std::strchr(line, '[');
            if (!p)
                continue;
            p = std::strchr(p, '/'); // cs_base/pc/flags/cflags
            if (!p)
                continue;
            const char* end;
            uint32_t pc = parse_hex(p + 1, &end);
            auto mk = markers.find(pc);
            if (mk != markers.end()) {
                auto [it, fresh] = phases.try_emplace(mk->second);
                if (fresh) {
                    it->second.by_symbol.assign(symbols.size(), 0);
                    it->second.charged.assign(symbols.size(), 0);
                    it->second.entries.assign(symbols.size(), 0);
                    it->second.cycles_by_symbol.assign(symbols.size(), 0);
                    it->second.misses_by_symbol.assign(symbols.size(), 0);
                    it->second.sweep_misses.assign(sweep_sizes.size(), 0);
                    phase_order.push_back(mk->second);
                }
                cur = &it->second;
            }
            auto bi = blocks.find(pc);
            if (prev && prev->branch && pc != prev->last + 4) { // the previous block's branch was taken
                cur->cycles += 1;
                if (prev->symbol >= 0)
                    cur->cycles_by_symbol[static_cast<size_t>(prev->symbol)] += 1;
            }
            if (bi == blocks.end()) {
                ++untranslated;
                prev = nullptr;
                continue;
            }
            prev = &bi->second;
            {
                const uint32_t m = icache.touch(pc, bi->second.last);
                cur->misses += m;
                if (bi->second.symbol >= 0)
                    cur->misses_by_symbol[static_cast<size_t>(bi->second.symbol)] += m;
                for (size_t c = 0; c < sweep.size(); ++c)
                    cur->sweep_misses[c] += sweep[c].touch(pc, bi->second.last);
            }
            cur->total += bi->second.insns;
            cur->cycles += bi->second.cycles;
            if (bi->second.symbol >= 0)
                cur->cycles_by_symbol[static_cast<size_t>(bi->second.symbol)] += bi->second.cycles;
            cur->blocks += 1;
            if (bi->second.symbol >= 0) {
                size_t si = static_cast<size_t>(bi->second.symbol);
                cur->by_symbol[si] += bi->second.insns;
                if (symbols[si].addr == pc)
                    cur->entries[si] += 1;
                if (!in_charged[si])
                    last_caller = bi->second.symbol;
                else if (last_caller >= 0)
                    cur->charged[static_cast<size_t>(last_caller)] += bi->second.insns;
            } else
                cur->unknown += bi->second.insns;
        }
    }
    std::free(line);
    if (in != stdin)
        std::fclose(in);

    uint64_t all = 0;
    for (auto& [name, pc] : phases)
        all += pc.total;
    std::printf("instructions executed: %llu in %zu phases", static_cast<unsigned long long>(all),
                phase_order.size());
    if (untranslated)
        std::printf(" (%llu block executions without a translation listing, not counted)",
                    static_cast<unsigned long long>(untranslated));
    std::printf("\n");
    for (auto& name : phase_order) {
        PhaseCounts& pc = phases[name];
        std::map<std::string, uint64_t> by_group;
        std::vector<std::pair<uint64_t, size_t>> ranked;
        for (size_t i = 0; i < symbols.size(); ++i) {
            if (!pc.by_symbol[i])
                continue;
            auto g = group_of.find(symbols[i].name);
            by_group[g == group_of.end() ? "other" : g->second] += pc.by_symbol[i];
            ranked.emplace_back(pc.by_symbol[i], i);
        }
        by_group["other"] += pc.unknown;
        std::sort(ranked.rbegin(), ranked.rend());
        double t = pc.total ? static_cast<double>(pc.total) : 1.0;
        std::printf("\nphase %s: %llu instructions in %llu blocks\n", name.c_str(),
                    static_cast<unsigned long long>(pc.total),
                    static_cast<unsigned long long>(pc.blocks));
        std::printf("SUMMARY phase=%s total=%llu cycles=%llu icache_misses=%llu icache_cycles=%llu", name.c_str(),
                    static_cast<unsigned long long>(pc.total), static_cast<unsigned long long>(pc.cycles),
                    static_cast<unsigned long long>(pc.misses),
                    static_cast<unsigned long long>(pc.cycles + pc.misses * miss_clocks));
        for (auto& g : group_names)
            std::printf(" %s=%llu", g.c_str(), static_cast<unsigned long long>(by_group[g]));
        std::printf("\n");
        for (size_t c = 0; c < sweep_sizes.size(); ++c)
            std::printf("SWEEP phase=%s cache=%u,%u,%u misses=%llu\n", name.c_str(), sweep_sizes[c], cache_ways,
                        cache_line, static_cast<unsigned long long>(pc.sweep_misses[c]));
        for (size_t k = 0; k < ranked.size() && k < top; ++k) {
            const Symbol& s = symbols[ranked[k].second];
            auto g = group_of.find(s.name);
            uint64_t calls = pc.entries[ranked[k].second];
            const uint64_t cyc = pc.cycles_by_symbol[ranked[k].second];
            std::printf("  %14llu  %5.1f%%  %-8s %10llu calls %7.1f each  %5.2f clocks an insn  %10llu misses  %s\n",
                        static_cast<unsigned long long>(ranked[k].first),
                        100.0 * static_cast<double>(ranked[k].first) / t,
                        g == group_of.end() ? "other" : g->second.c_str(),
                        static_cast<unsigned long long>(calls),
                        calls ? static_cast<double>(ranked[k].first) / static_cast<double>(calls) : 0.0,
                        static_cast<double>(cyc) / static_cast<double>(ranked[k].first),
                        static_cast<unsigned long long>(pc.misses_by_symbol[ranked[k].second]), s.name.c_str());
        }
        if (!charge.empty() && pc.total) {
            std::vector<std::pair<uint64_t, size_t>> incl;
            for (size_t i = 0; i < symbols.size(); ++i)
                if (!in_charged[i] && (pc.by_symbol[i] || pc.charged[i]))
                    incl.emplace_back(pc.by_symbol[i] + pc.charged[i], i);
            std::sort(incl.rbegin(), incl.rend());
            std::printf("  by function, including the %s routines it calls "
                        "(total, share, of which %s):\n", charge.c_str(), charge.c_str());
            for (size_t k = 0; k < incl.size() && k < top; ++k) {
                size_t i = incl[k].second;
                std::printf("  %14llu  %5.1f%%  %14llu  %s\n",
                            static_cast<unsigned long long>(incl[k].first),
                            100.0 * static_cast<double>(incl[k].first) / t,
                            static_cast<unsigned long long>(pc.charged[i]), symbols[i].name.c_str());
            }
        }
    }
    return 0;
}

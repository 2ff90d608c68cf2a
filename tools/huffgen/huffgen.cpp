// huffgen: turns the Layer III Huffman code lists (huffman_codes.txt) into the decoder's lookup
// tables, written as a C++ source file that the decoder unit compiles.
//
// Principle of operation. A big-value table is a tree of lookup tables. Each (sub)table starts
// with a header entry {255, 0, 0, w} followed by 2^w entries indexed by the next w bits:
//   leaf     {length, y, x, nonzero}  the code ends within these w bits, 'length' bits into them;
//   pointer  {0, d2, d1, d0}          the code is longer: continue in the subtable whose header
//                                     lies d = d2 d1 d0 (big-endian) entries after this header.
// The root width is given per table; below it a subtable is as wide as the longest code that
// continues in it needs, at most 9 bits (or the widths the list gives per level). Count-1 table
// A becomes 64 pairs {length, value} indexed by the next 6 bits.
//
// Beside each tree, a flat table decodes most pairs in one lookup: indexed by the next K bits
// (K = the longest code plus the two sign bits, at most 10), an entry {length, need, x, y} holds
//   - the whole pair with its signs (length bit 7 clear): length bits 0-5 count the code and its
//     sign bits, x and y are signed; made for every code whose bits and sign bits fit in K and
//     whose values are below 15 (15 is the escape of the linbits tables); bit 6 is set where
//     need (below) is more than 11, so that an entry below 64 stands for the tree whenever the
//     reader holds 11 bits or more, as it does after its refill at the start of a pair;
//   - the code only (length bit 7 set): the code fits in K, length bits 0-3 count its bits, x and
//     y are magnitudes, the escape and sign bits follow;
// and 'need' is the number of bits the reader must hold for the entry to stand for the tree: the
// decoder's reader refills between the tree's levels once 10 bits or fewer remain, so need is 11
// plus the bits of the levels above the code's leaf; 255 (with length 64) where the code is
// longer than K and only the tree decodes it. The host's pair loop (player/decoder/host/) looks up
// 10 bits for every table: given HOST_OUT, a table narrower than that is written a second time at
// width 10 into that file, with host_wing::wide_lookups, a table's 10-bit lookup by its number; the
// decoder's own tables (OUT) are the camera's on every build. For the escape tables ("escape" in
// the list: 16 and 24) that file also holds the lookup of the host's escape loop, by the next 11
// bits (host_wing::escape_lookup), 8 bytes a code, everything that the pair's length and its
// camera reader's refills follow from besides linbits: {the code's length plus its sign bits
// (the pair's bits besides its escapes), the code's length, the root's width where the code's
// leaf lies in the second level (else 0), the length plus x's sign bit minus 1, the length plus
// x's sign bit, x, y (magnitudes), 8 where x is 15 plus 16 where y is 15 (escapes follow)}, all
// 0 where only the tree decodes the code (longer than 11 bits, or deeper than two levels).
//
// The program refuses (exit status 1, no output) a code list that is not a complete prefix code:
// a codeword that is a prefix of another, a Kraft sum other than 1, a repeated or missing pair,
// or a width outside 1..9.
//
// usage: huffgen CODES.txt OUT.cpp [HOST_OUT.cpp]
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Code {
    std::string bits;
    int x = 0, y = 0; // pair tables; for the quadruple table x holds the value
};

struct Table {
    std::string kind; // "pairs" or "quad"
    std::string name; // table number or letter
    int root = 0;
    std::vector<int> levels;
    bool escape = false; // its 15s are followed by linbits more bits (tables 16 and 24)
    std::vector<Code> codes;
    int line = 0;
};

[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "huffgen: %s\n", msg.c_str());
    std::exit(1);
}

std::vector<Table> read_lists(const char* path) {
    std::ifstream in(path);
    if (!in) fail(std::string("cannot read ") + path);
    std::vector<Table> tables;
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string first;
        ls >> first;
        if (first.empty()) continue;
        if (first == "pairs" || first == "quad") {
            Table t;
            t.kind = first;
            t.line = no;
            std::string word;
            ls >> t.name >> word >> t.root;
            if (word != "root" || !ls) fail("line " + std::to_string(no) + ": expected 'root W'");
            while (ls >> word) {
                if (word == "escape") {
                    t.escape = true;
                } else if (word == "levels") {
                    int w;
                    while (ls >> w) t.levels.push_back(w);
                    ls.clear();
                } else {
                    fail("line " + std::to_string(no) + ": unknown word " + word);
                }
            }
            tables.push_back(t);
            continue;
        }
        if (tables.empty()) fail("line " + std::to_string(no) + ": code before any table");
        Code c;
        c.bits = first;
        for (char ch : c.bits)
            if (ch != '0' && ch != '1') fail("line " + std::to_string(no) + ": bad codeword " + first);
        if (tables.back().kind == "pairs") {
            if (!(ls >> c.x >> c.y)) fail("line " + std::to_string(no) + ": expected 'CODE X Y'");
        } else if (!(ls >> c.x)) {
            fail("line " + std::to_string(no) + ": expected 'CODE V'");
        }
        tables.back().codes.push_back(c);
    }
    return tables;
}

// Refuses anything that is not a complete prefix code over the table's values.
void check(const Table& t) {
    const std::string id = t.kind + " " + t.name;
    if (t.codes.empty()) fail(id + ": no codes");
    if (t.root < 1 || t.root > 9) fail(id + ": root width outside 1..9");
    for (int w : t.levels)
        if (w < 1 || w > 9) fail(id + ": level width outside 1..9");
    size_t longest = 0;
    for (const Code& c : t.codes) {
        if (c.bits.empty() || c.bits.size() > 32) fail(id + ": codeword length outside 1..32");
        longest = std::max(longest, c.bits.size());
    }
    // Kraft sum in units of 2^-longest: exactly 1 for a complete code.
    uint64_t sum = 0;
    for (const Code& c : t.codes) sum += uint64_t{1} << (longest - c.bits.size());
    if (sum != (uint64_t{1} << longest)) fail(id + ": Kraft sum is not 1 (not a complete code)");
    for (size_t i = 0; i < t.codes.size(); ++i)
        for (size_t j = 0; j < t.codes.size(); ++j)
            if (i != j && t.codes[j].bits.compare(0, t.codes[i].bits.size(), t.codes[i].bits) == 0)
                fail(id + ": codeword " + t.codes[i].bits + " is a prefix of " + t.codes[j].bits);
    std::map<std::pair<int, int>, int> seen;
    for (const Code& c : t.codes)
        if (seen[{c.x, c.y}]++) fail(id + ": value listed twice");
    if (t.kind == "pairs") {
        int n = 1;
        while (n * n < static_cast<int>(t.codes.size())) ++n;
        if (n * n != static_cast<int>(t.codes.size())) fail(id + ": pair count is not a square");
        for (const Code& c : t.codes)
            if (c.x < 0 || c.x >= n || c.y < 0 || c.y >= n) fail(id + ": value out of range");
    } else {
        if (t.codes.size() != 16) fail(id + ": a quadruple table has 16 codes");
        for (const Code& c : t.codes)
            if (c.x < 0 || c.x > 15) fail(id + ": value out of range");
        if (longest > static_cast<size_t>(t.root)) fail(id + ": codes longer than the lookup width");
    }
}

using Entry = std::array<uint8_t, 4>;

std::string codes_prefix(uint32_t idx, int w) {
    std::string s;
    for (int k = w - 1; k >= 0; --k) s += ((idx >> k) & 1) ? '1' : '0';
    return s;
}

// The flat table of a big-value code (see the top of this file); returns its width K.
int build_fast(std::vector<Entry>& out, const Table& t, const std::map<std::string, int>& before,
               int width = 0) {
    size_t longest = 0;
    for (const Code& c : t.codes) longest = std::max(longest, c.bits.size());
    const int k = width ? width : static_cast<int>(std::min<size_t>(longest + 2, 10));
    out.assign(size_t{1} << k, Entry{0x40, 255, 0, 0}); // only the tree decodes these
    for (const Code& c : t.codes) {
        const int len = static_cast<int>(c.bits.size());
        if (len > k) continue;
        const auto b = before.find(c.bits);
        if (b == before.end() || b->second > 15) fail("table " + t.name + ": tree level not found");
        uint32_t prefix = 0;
        for (char ch : c.bits) prefix = prefix * 2 + (ch - '0');
        const int signs = (c.x != 0) + (c.y != 0);
        const bool whole = len + signs <= k && c.x < 15 && c.y < 15;
        const uint8_t need = static_cast<uint8_t>(11 + b->second);
        for (uint32_t i = prefix << (k - len); i < (prefix + 1) << (k - len); ++i) {
            Entry e{static_cast<uint8_t>(0x80 | len), need, static_cast<uint8_t>(c.x),
                    static_cast<uint8_t>(c.y)};
            if (whole) {
                int at = k - len; // the sign bits follow the code, x's first
                int x = c.x, y = c.y;
                if (x && ((i >> --at) & 1)) x = -x;
                if (y && ((i >> --at) & 1)) y = -y;
                e = {static_cast<uint8_t>((need > 11 ? 0x40 : 0) | (len + signs)), need,
                     static_cast<uint8_t>(static_cast<int8_t>(x)),
                     static_cast<uint8_t>(static_cast<int8_t>(y))};
            }
            out[i] = e;
        }
    }
    return k;
}

// The host's lookup of an escape table by the next kEscapeWidth bits (see the top of this file):
// 8 bytes a code, all 0 where only the tree decodes it (longer, or deeper than two levels).
constexpr int kEscapeWidth = 11;
using EscapeEntry = std::array<uint8_t, 8>;
std::vector<EscapeEntry> build_escape(const Table& t, const std::map<std::string, int>& before) {
    const int k = kEscapeWidth;
    std::vector<EscapeEntry> out(size_t{1} << k, EscapeEntry{});
    for (const Code& c : t.codes) {
        const int len = static_cast<int>(c.bits.size());
        if (len > k) continue;
        const auto b = before.find(c.bits);
        if (b == before.end()) fail("table " + t.name + ": tree level not found");
        if (b->second != 0 && b->second != t.root) continue; // a third level: the tree
        uint32_t prefix = 0;
        for (char ch : c.bits) prefix = prefix * 2 + (ch - '0');
        const int nzx = c.x != 0, nzy = c.y != 0;
        const EscapeEntry e{static_cast<uint8_t>(len + nzx + nzy), static_cast<uint8_t>(len),
                            static_cast<uint8_t>(b->second),  static_cast<uint8_t>(len + nzx - 1),
                            static_cast<uint8_t>(len + nzx),   static_cast<uint8_t>(c.x),
                            static_cast<uint8_t>(c.y),         static_cast<uint8_t>(8 * ((c.x == 15) | (c.y == 15) << 1))};
        for (uint32_t i = prefix << (k - len); i < (prefix + 1) << (k - len); ++i) out[i] = e;
    }
    return out;
}

// Appends the subtable for the codes 'codes' (the bits still to read), of width w, at the end
// of 'out'; returns the index of its header.
// 'before' (optional) receives, for each code, the bits of the levels above its leaf's level.
size_t build(std::vector<Entry>& out, const std::vector<Code>& codes, int w, const Table& t,
             int depth, int offset = 0, std::map<std::string, int>* before = nullptr,
             const std::string& path = "") {
    const size_t head = out.size();
    out.push_back({255, 0, 0, static_cast<uint8_t>(w)});
    out.resize(head + 1 + (size_t{1} << w));
    std::map<uint32_t, std::vector<Code>> longer; // index -> continuing codes
    for (const Code& c : codes) {
        const int len = static_cast<int>(c.bits.size());
        if (len <= w) {
            uint32_t prefix = 0;
            for (char ch : c.bits) prefix = prefix * 2 + (ch - '0');
            const uint32_t lo = prefix << (w - len), n = uint32_t{1} << (w - len);
            const uint8_t nonzero = static_cast<uint8_t>((c.x != 0) + (c.y != 0));
            for (uint32_t i = lo; i < lo + n; ++i)
                out[head + 1 + i] = {static_cast<uint8_t>(len), static_cast<uint8_t>(c.y),
                                     static_cast<uint8_t>(c.x), nonzero};
            if (before) (*before)[path + c.bits] = offset;
        } else {
            uint32_t idx = 0;
            for (int k = 0; k < w; ++k) idx = idx * 2 + (c.bits[k] - '0');
            Code rest = c;
            rest.bits = c.bits.substr(w);
            longer[idx].push_back(rest);
        }
    }
    for (auto& [idx, rest] : longer) {
        size_t need = 0;
        for (const Code& c : rest) need = std::max(need, c.bits.size());
        int cap = 9;
        if (!t.levels.empty()) cap = t.levels[std::min<size_t>(depth, t.levels.size() - 1)];
        const int sw = static_cast<int>(std::min<size_t>(need, static_cast<size_t>(cap)));
        const size_t sub =
            build(out, rest, sw, t, depth + 1, offset + w, before, path + codes_prefix(idx, w));
        const size_t d = sub - head;
        if (d > 0xFFFFFF) fail("table " + t.name + ": subtable too far");
        out[head + 1 + idx] = {0, static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 8),
                               static_cast<uint8_t>(d)};
    }
    return head;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: huffgen CODES.txt OUT.cpp [HOST_OUT.cpp]\n");
        return 2;
    }
    const std::vector<Table> tables = read_lists(argv[1]);
    for (const Table& t : tables) check(t);

    std::ostringstream o;
    o << "/* Layer III Huffman lookup tables, generated by tools/huffgen from\n"
         " * tools/huffgen/huffman_codes.txt. Do not edit: change the code lists instead. */\n"
         "#include \"player/decoder/uph.h\"\n\nextern \"C\" {\n\n"
         "/* Placeholder of the all-zero tables 0, 4 and 14; never read. */\n"
         "const huff_entry huff_table_0[4] = {{255, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};\n";
    std::ostringstream h; /* the host's 10-bit lookups */
    std::map<int, std::string> wide_name; // the host's 10-bit lookup by code table number
    std::ostringstream h_esc;
    h << "/* The host's 10-bit Layer III Huffman lookups (player/decoder/host/uph_sse2.cpp), generated by\n"
         " * tools/huffgen from tools/huffgen/huffman_codes.txt. Host build only. */\n"
         "#include \"player/decoder/host/wing.h\"\n\nnamespace {\n";
    bool have_quad = false;
    for (const Table& t : tables) {
        if (t.kind == "pairs") {
            std::vector<Entry> e;
            std::map<std::string, int> before;
            build(e, t.codes, t.root, t, 0, 0, &before);
            o << "\n/* Big-value code table " << t.name << ": " << e.size()
              << " entries, root width " << t.root << ". */\n";
            o << "const huff_entry huff_table_" << t.name << "[" << e.size() << "] = {\n";
            for (size_t i = 0; i < e.size(); ++i) {
                o << (i % 6 == 0 ? "    " : " ") << "{" << int(e[i][0]) << ", " << int(e[i][1])
                  << ", " << int(e[i][2]) << ", " << int(e[i][3]) << "}"
                  << (i + 1 < e.size() ? "," : "") << (i % 6 == 5 || i + 1 == e.size() ? "\n" : "");
            }
            o << "};\n";
            const auto put = [](std::ostream& to, const std::vector<Entry>& v) {
                for (size_t i = 0; i < v.size(); ++i) {
                    to << (i % 6 == 0 ? "    " : " ") << "{" << int(v[i][0]) << ", " << int(v[i][1]) << ", "
                      << int(static_cast<int8_t>(v[i][2])) << ", " << int(static_cast<int8_t>(v[i][3])) << "}"
                      << (i + 1 < v.size() ? "," : "") << (i % 6 == 5 || i + 1 == v.size() ? "\n" : "");
                }
            };
            std::vector<Entry> f;
            const int k = build_fast(f, t, before);
            o << "\n/* Flat lookup of code table " << t.name << " by the next " << k
              << " bits: {length, need, x, y}. */\n";
            o << "static const huff_fast_entry huff_flat_" << t.name << "[" << f.size() << "] = {\n";
            put(o, f);
            o << "};\nconst huff_fast_table huff_fast_" << t.name << " = {huff_flat_" << t.name << ", " << k
              << "};\n";
            if (t.escape) { // the host's lookup of the escape tables (uph_sse2.cpp)
                const std::vector<EscapeEntry> esc = build_escape(t, before);
                h << "\n/* Escape code table " << t.name << " by the next " << kEscapeWidth
                  << " bits, for the host's escape loop. */\n"
                  << "const unsigned char escape_" << t.name << "[" << esc.size() << "][8] = {\n";
                for (size_t i = 0; i < esc.size(); ++i) {
                    h << (i % 4 == 0 ? "    " : " ") << "{";
                    for (int j = 0; j < 8; ++j) h << int(esc[i][j]) << (j < 7 ? ", " : "}");
                    h << (i + 1 < esc.size() ? "," : "") << (i % 4 == 3 || i + 1 == esc.size() ? "\n" : "");
                }
                h << "};\n";
                h_esc << "    if (t == &huff_fast_" << t.name << ") return escape_" << t.name << ";\n";
            }
            if (k < 10) { // the host's lookups are all 10 bits wide (one shift for every table)
                std::vector<Entry> wide;
                build_fast(wide, t, before, 10);
                std::ostringstream w;
                w << "\n/* Code table " << t.name << " by the next 10 bits. */\n"
                  << "const huff_fast_entry flat10_" << t.name << "[" << wide.size() << "] = {\n";
                put(w, wide);
                w << "};\nconst huff_fast_table fast10_" << t.name << " = {flat10_" << t.name << ", 10};\n";
                h << w.str();
                wide_name[std::stoi(t.name)] = "&fast10_" + t.name;
            } else {
                wide_name[std::stoi(t.name)] = "&huff_fast_" + t.name;
            }
        } else {
            if (t.name != "A" || t.root != 6) fail("only count-1 table A with 6-bit lookup is built");
            have_quad = true;
            uint8_t q[64][2] = {};
            for (const Code& c : t.codes) {
                const int len = static_cast<int>(c.bits.size());
                uint32_t prefix = 0;
                for (char ch : c.bits) prefix = prefix * 2 + (ch - '0');
                for (uint32_t i = prefix << (6 - len); i < ((prefix + 1) << (6 - len)); ++i) {
                    q[i][0] = static_cast<uint8_t>(len);
                    q[i][1] = static_cast<uint8_t>(c.x);
                }
            }
            o << "\n/* Count-1 code table A: {code length, value vwxy} by the next 6 bits. */\n"
                 "const unsigned char quad_table_a[64][2] = {\n";
            for (int i = 0; i < 64; ++i)
                o << (i % 8 == 0 ? "    " : " ") << "{" << int(q[i][0]) << ", " << int(q[i][1])
                  << "}" << (i < 63 ? "," : "") << (i % 8 == 7 ? "\n" : "");
            o << "};\n";
        }
    }
    if (!have_quad) fail("count-1 table A missing");
    o << "\n} /* extern \"C\" */\n";

    h << "\n} // namespace\n\nnamespace host_wing {\n\n"
         "const huff_fast_table* const wide_lookups[25] = {";
    for (int n = 0; n < 25; ++n) {
        const auto w = wide_name.find(n);
        h << (n % 4 == 0 ? "\n    " : " ") << (w == wide_name.end() ? "nullptr" : w->second) << (n < 24 ? "," : "");
    }
    h << "\n};\n\n"
         "const unsigned char (*escape_lookup(const huff_fast_table* t))[8]\n{\n"
      << h_esc.str() << "    return nullptr;\n}\n\n} // namespace host_wing\n";
    const auto write = [](const std::string& path, const std::string& text) {
        const std::string tmp = path + ".tmp";
        {
            std::ofstream out(tmp);
            out << text;
            if (!out) fail(std::string("cannot write ") + tmp);
        }
        if (std::rename(tmp.c_str(), path.c_str()) != 0) fail(std::string("cannot write ") + path);
    };
    write(argv[2], o.str());
    if (argc == 4) write(argv[3], h.str());
    return 0;
}

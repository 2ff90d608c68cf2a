// tablegen: writes two of the decoder's constant tables as C++ source files that the decoder
// compiles, checking what it writes.
//
//   tablegen pow43 OUT.cpp
//       i^(4/3) for i = 0..513 as a mantissa and a power of two, i^(4/3) = m x 2^(e - 31), m in
//       [2^31, 2^32) rounded to nearest (entry 0: 0, 0): l3_dequant::pow43_m and pow43_e, which
//       Layer III's dequantisation uses (l3dq_line.h). Exact to the last unit: m is found in
//       integers, as the cube root of i^4 x 2^(3 (31 - e)), and every entry is checked against
//       the cubes of its neighbours before it is written.
//   tablegen window WINDOW.txt OUT.cpp
//       the synthesis window wincoef[264] (cwinm.h) from the 512 values D[i] x 65536 of the
//       standard's synthesis window, one 'i value' line each ('#' starts a comment line):
//       wincoef[16j + k] = -D[j + 32k] (j, k = 0..15) and wincoef[256 + i] = D[48 + 64i]
//       (i = 0..7), each an exact multiple of 2^-16 in single precision.
//
// The program refuses (exit status 1, no output) a window list that lacks an index or repeats
// one, holds anything but integers (of magnitude below 2^24), or breaks the window's symmetry (D[512 - i] = -D[i], but
// D[512 - i] = D[i] where i is a multiple of 64), and any pow43 entry that its checks refuse.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Unsigned integers of 128 bits as four 32-bit words, least significant first: enough for
// i^4 x 2^(3 (31 - e)) < 2^96 and the cubes compared with it (8 n < 2^99).
struct U128 {
    uint32_t w[4] = {0, 0, 0, 0};
};

U128 from64(uint64_t v)
{
    U128 r;
    r.w[0] = (uint32_t)v;
    r.w[1] = (uint32_t)(v >> 32);
    return r;
}

// a x b for b < 2^64; false when the product needs more than 128 bits.
bool mul(const U128& a, uint64_t b, U128* out)
{
    const uint32_t bw[2] = {(uint32_t)b, (uint32_t)(b >> 32)};
    uint64_t acc[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 2; j++) {
            const uint64_t p = (uint64_t)a.w[i] * bw[j];
            uint64_t lo = p & 0xFFFFFFFFu, hi = p >> 32;
            for (int k = i + j; lo != 0 || hi != 0; k++) { // add p at word i + j, with carries
                const uint64_t s = acc[k] + lo;
                acc[k] = s & 0xFFFFFFFFu;
                lo = hi + (s >> 32);
                hi = 0;
            }
        }
    }
    if (acc[4] != 0 || acc[5] != 0) {
        return false;
    }
    for (int k = 0; k < 4; k++) {
        out->w[k] = (uint32_t)acc[k];
    }
    return true;
}

U128 shl(U128 a, int n) // n < 128; bits shifted past 128 are lost (the callers stay below)
{
    while (n >= 32) {
        a.w[3] = a.w[2];
        a.w[2] = a.w[1];
        a.w[1] = a.w[0];
        a.w[0] = 0;
        n -= 32;
    }
    if (n > 0) {
        for (int k = 3; k > 0; k--) {
            a.w[k] = (a.w[k] << n) | (a.w[k - 1] >> (32 - n));
        }
        a.w[0] <<= n;
    }
    return a;
}

int cmp(const U128& a, const U128& b)
{
    for (int k = 3; k >= 0; k--) {
        if (a.w[k] != b.w[k]) {
            return a.w[k] < b.w[k] ? -1 : 1;
        }
    }
    return 0;
}

U128 cube(uint64_t r) // r < 2^34
{
    U128 c = from64(r), out;
    mul(c, r, &c);
    mul(c, r, &out);
    return out;
}

// (m, e) of i^(4/3) = m x 2^(e - 31), m in [2^31, 2^32) rounded to nearest; false when a check
// fails.
bool pow43_parts(unsigned i, uint32_t* m_out, int* e_out)
{
    if (i == 0) {
        *m_out = 0;
        *e_out = 0;
        return true;
    }
    const uint64_t i4 = (uint64_t)i * i * i * i; // below 2^37
    int e = 0; // the largest e with 2^e <= i^(4/3), that is 2^(3e) <= i^4
    while (3 * (e + 1) < 64 && (uint64_t(1) << (3 * (e + 1))) <= i4) {
        e++;
    }
    // n = i^4 x 2^(3 (31 - e)); m = round(cbrt(n))
    const U128 n = shl(from64(i4), 3 * (31 - e));
    // the largest r with r^3 <= n, by bisection over [2^31, 2^32]: n lies in [2^93, 2^96)
    uint64_t lo = uint64_t(1) << 31, hi = uint64_t(1) << 32; // lo^3 <= n < hi^3
    if (cmp(cube(lo), n) > 0 || cmp(cube(hi), n) <= 0) {
        return false;
    }
    while (hi - lo > 1) {
        const uint64_t mid = (lo + hi) / 2;
        (cmp(cube(mid), n) <= 0 ? lo : hi) = mid;
    }
    const uint64_t r = lo;
    // to nearest: r + 1 where cbrt(n) >= r + 1/2, that is (2r + 1)^3 <= 8n (never equal: 8n is
    // a cube only for cubes, and (2r + 1)^3 is odd)
    const uint64_t m = cmp(cube(2 * r + 1), shl(n, 3)) <= 0 ? r + 1 : r;
    if (m < (uint64_t(1) << 31) || m >= (uint64_t(1) << 32)) {
        return false;
    }
    // the checks: r^3 <= n < (r + 1)^3, and the rounding's half-way point on the right side
    if (cmp(cube(r), n) > 0 || cmp(cube(r + 1), n) <= 0) {
        return false;
    }
    *m_out = (uint32_t)m;
    *e_out = e;
    return true;
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "tablegen: %s\n", what.c_str());
    return 1;
}

// Writes text to path, or removes what it wrote: false on a write error.
bool write_file(const std::string& path, const std::string& text)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (out.good()) {
            return true;
        }
    }
    std::remove(path.c_str());
    return false;
}

int make_pow43(const std::string& out_path)
{
    std::ostringstream o;
    o << "// Generated by tools/tablegen (tablegen pow43): i^(4/3) = pow43_m[i] x 2^(pow43_e[i] - 31),\n"
         "// i = 0..513, the mantissa in [2^31, 2^32) rounded to nearest; entry 0 is unused.\n"
         "#include \"player/decoder/l3dq_line.h\"\n\n"
         "namespace l3_dequant {\n\nconst unsigned pow43_m[514] = {";
    std::vector<int> exps;
    for (unsigned i = 0; i < 514; i++) {
        uint32_t m;
        int e;
        if (!pow43_parts(i, &m, &e)) {
            return fail("pow43: entry " + std::to_string(i) + " fails its checks");
        }
        o << (i % 6 == 0 ? "\n    " : " ") << m << "u,";
        exps.push_back(e);
    }
    o << "\n};\n\nconst unsigned char pow43_e[514] = {";
    for (unsigned i = 0; i < 514; i++) {
        o << (i % 24 == 0 ? "\n    " : " ") << exps[i] << ",";
    }
    o << "\n};\n\n} // namespace l3_dequant\n";
    if (!write_file(out_path, o.str())) {
        return fail("cannot write " + out_path);
    }
    return 0;
}

int make_window(const std::string& in_path, const std::string& out_path)
{
    std::ifstream in(in_path);
    if (!in.good()) {
        return fail("cannot read " + in_path);
    }
    std::map<int, long> d;
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        line_no++;
        if (line.find_first_not_of(" \t\r") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') {
            continue;
        }
        std::istringstream ls(line);
        long i, v;
        std::string rest;
        if (!(ls >> i >> v) || (ls >> rest)) {
            return fail(in_path + ":" + std::to_string(line_no) + ": not an 'index value' line");
        }
        if (v <= -(1L << 24) || v >= (1L << 24)) { // so that v / 65536 is exact in single precision
            return fail(in_path + ":" + std::to_string(line_no) + ": value outside +-2^24");
        }
        if (i < 0 || i > 511 || d.count((int)i)) {
            return fail(in_path + ":" + std::to_string(line_no) + ": index " + std::to_string(i) +
                        (d.count((int)i) ? " repeated" : " outside 0..511"));
        }
        d[(int)i] = v;
    }
    if (d.size() != 512) {
        return fail(in_path + ": " + std::to_string(d.size()) + " values, not 512");
    }
    for (int i = 1; i < 512; i++) {
        const long want = i % 64 == 0 ? d[i] : -d[i];
        if (d[512 - i] != want) {
            return fail(in_path + ": D[" + std::to_string(512 - i) + "] breaks the symmetry with D[" +
                        std::to_string(i) + "]");
        }
    }
    std::vector<long> w;
    for (int j = 0; j < 16; j++) {
        for (int k = 0; k < 16; k++) {
            w.push_back(-d[j + 32 * k]);
        }
    }
    for (int i = 0; i < 8; i++) {
        w.push_back(d[48 + 64 * i]);
    }
    std::ostringstream o;
    o << "// Generated by tools/tablegen (tablegen window) from the standard's synthesis window D[i] x\n"
         "// 65536 (tools/tablegen/synthesis_window.txt): wincoef[16j + k] = -D[j + 32k], wincoef[256 + i]\n"
         "// = D[48 + 64i], exact multiples of 2^-16.\n"
         "#include \"player/decoder/cwinm.h\"\n\n"
         "#define W(q) ((float)(q) / 65536.0f)\n\n"
         "extern \"C\" {\nconst float wincoef[264] = {";
    for (size_t i = 0; i < w.size(); i++) {
        o << (i % 8 == 0 ? "\n    " : " ") << "W(" << w[i] << "),";
    }
    o << "\n};\n}\n";
    if (!write_file(out_path, o.str())) {
        return fail("cannot write " + out_path);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string usage = "usage: tablegen pow43 OUT.cpp | tablegen window WINDOW.txt OUT.cpp";
    if (argc == 3 && std::string(argv[1]) == "pow43") {
        return make_pow43(argv[2]);
    }
    if (argc == 4 && std::string(argv[1]) == "window") {
        return make_window(argv[2], argv[3]);
    }
    std::fprintf(stderr, "%s\n", usage.c_str());
    return 2;
}

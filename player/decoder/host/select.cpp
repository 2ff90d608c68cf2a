/* The host's vector level and the table of entry points that follows from it (host_simd.h):
 * the processor is asked once with cpuid (and xgetbv, whether the system saves the wide
 * registers), with no C library or start-up code; limit() lowers the level and fills the table
 * again. Module code of the player's MPEG audio decoder. */
#include "player/decoder/host_simd.h"

#include <cpuid.h>

#include "player/decoder/host/wing.h"

namespace {

int offered = -1; /* what the processor offers; -1 until asked */
int highest = host_simd::kAvx2;

int ask_processor()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) {
        return host_simd::kPlain;
    }
    int found = (d & bit_SSE2) ? host_simd::kSse2 : host_simd::kPlain;
    const bool osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0;
    if (found == host_simd::kSse2 && osxsave && avx && __get_cpuid_max(0, nullptr) >= 7) {
        unsigned lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        const bool ymm_saved = (lo & 6u) == 6u; /* SSE and AVX state */
        __cpuid_count(7, 0, a, b, c, d);
        if (ymm_saved && (b & bit_AVX2)) {
            found = host_simd::kAvx2;
        }
    }
    return found;
}

} // namespace

namespace host_simd {

Paths paths_in_use;

const Paths& paths_fill()
{
    if (offered < 0) {
        offered = ask_processor();
    }
    const int level = offered < highest ? offered : highest;
    Paths& p = paths_in_use; /* each entry set, none copied: no library call */
    p.sbt_layer3 = nullptr;
    p.sbt_l12 = nullptr;
    p.pairs = p.pairs_escape = nullptr;
    p.dequant_long = nullptr;
    p.antialias = nullptr;
    p.hybrid_long8 = nullptr;
    p.hybrid_sum_long8 = nullptr;
    p.freq_invert8 = nullptr;
    p.sum_lines = nullptr;
    if (level >= kSse2) {
        p.sbt_layer3 = host_wing::sbt_layer3_sse2;
        p.sbt_l12 = host_wing::sbt_l12_sse2;
        p.pairs = host_wing::pairs_sse2;
        p.pairs_escape = host_wing::pairs_escape_sse2;
        p.antialias = host_wing::antialias_sse2;
        p.dequant_long = host_wing::dequant_long_sse2;
        p.sum_lines = host_wing::sum_lines_sse2;
        p.hybrid_long8 = host_wing::hybrid_long_sse2;
        p.hybrid_sum_long8 = host_wing::hybrid_sum_long_sse2;
        p.freq_invert8 = host_wing::freq_invert_sse2;
    }
    if (level >= kAvx2) {
        p.sbt_layer3 = host_wing::sbt_layer3_avx2;
        p.sbt_l12 = host_wing::sbt_l12_avx2;
        p.dequant_long = host_wing::dequant_long_avx2;
        p.antialias = host_wing::antialias_avx2;
        p.hybrid_long8 = host_wing::hybrid_long_avx2;
        p.hybrid_sum_long8 = host_wing::hybrid_sum_long_avx2;
        p.freq_invert8 = host_wing::freq_invert_avx2;
    }
    p.filled = true;
    return p;
}

int limit(int h)
{
    highest = h < kPlain ? kPlain : h > kAvx2 ? kAvx2 : h;
    paths_fill();
    return offered < highest ? offered : highest;
}

} // namespace host_simd

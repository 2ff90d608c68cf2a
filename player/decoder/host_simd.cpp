/* The host's vector level (host_simd.h). No C library or start-up code: the processor is asked
 * with cpuid (and xgetbv for the wide registers' state) at the first call.
 * Module code of the player's MPEG audio decoder. */
#include "player/decoder/host_simd.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

int offered = -1; /* what the processor offers; -1 until asked */
int highest = host_simd::kAvx2;

int ask_processor()
{
#if defined(__i386__) || defined(__x86_64__)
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
#else
    return host_simd::kPlain;
#endif
}

} // namespace

namespace host_simd {

int current = -1;

int level_ask()
{
    if (offered < 0) {
        offered = ask_processor();
    }
    current = offered < highest ? offered : highest;
    return current;
}

int limit(int h)
{
    highest = h < kPlain ? kPlain : h > kAvx2 ? kAvx2 : h;
    return level_ask();
}

const char* name(int l)
{
    return l >= kAvx2 ? "avx2" : l == kSse2 ? "sse2" : "plain";
}

} // namespace host_simd

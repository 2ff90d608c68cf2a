// The soft-float side of the double-precision maths routines for the instruction-count harness
// (compiled like module code, -msoft-float). Module code calls sin, cos, atan, pow, sqrt and
// fabs with doubles in integer register pairs; the harness's C library expects them in
// floating-point registers. Each routine here hands the bits across as 64-bit integers, which
// both conventions pass alike, to its counterpart in softmath_hard.cpp. The harness links the
// decoder with its references to these names renamed to bench_soft_* (bench/CMakeLists.txt).
//
// Only the decoder's table set-up calls these; the counts of that phase therefore include the
// hardware-float library routines, not the firmware's software ones.
#include <stdint.h>

extern "C" {
uint64_t bench_hard_sin(uint64_t);
uint64_t bench_hard_cos(uint64_t);
uint64_t bench_hard_atan(uint64_t);
uint64_t bench_hard_sqrt(uint64_t);
uint64_t bench_hard_fabs(uint64_t);
uint64_t bench_hard_pow(uint64_t, uint64_t);
}

namespace {
inline uint64_t bits(double x)
{
    uint64_t b;
    __builtin_memcpy(&b, &x, sizeof b);
    return b;
}
inline double value(uint64_t b)
{
    double x;
    __builtin_memcpy(&x, &b, sizeof x);
    return x;
}
} // namespace

extern "C" {
double bench_soft_sin(double x) { return value(bench_hard_sin(bits(x))); }
double bench_soft_cos(double x) { return value(bench_hard_cos(bits(x))); }
double bench_soft_atan(double x) { return value(bench_hard_atan(bits(x))); }
double bench_soft_sqrt(double x) { return value(bench_hard_sqrt(bits(x))); }
double bench_soft_fabs(double x) { return value(bench_hard_fabs(bits(x))); }
double bench_soft_pow(double x, double y) { return value(bench_hard_pow(bits(x), bits(y))); }
}

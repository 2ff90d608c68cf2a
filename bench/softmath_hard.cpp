// The hardware-float side of softmath_soft.cpp: the C library's routines, bits in, bits out.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
// Copying the bytes keeps the representation, sign of zero included; a cast would convert the
// number, turning 1.0 into 1 instead of 0x3FF0000000000000.
inline uint64_t bits(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline double value(uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
} // namespace

extern "C" {
uint64_t bench_hard_sin(uint64_t x) { return bits(std::sin(value(x))); }
uint64_t bench_hard_cos(uint64_t x) { return bits(std::cos(value(x))); }
uint64_t bench_hard_atan(uint64_t x) { return bits(std::atan(value(x))); }
uint64_t bench_hard_sqrt(uint64_t x) { return bits(std::sqrt(value(x))); }
uint64_t bench_hard_fabs(uint64_t x) { return bits(std::fabs(value(x))); }
// Operand order matters: 0x4000000000000000 and 0x4008000000000000 (2.0 and 3.0) give
// 0x4020000000000000 (8.0).
uint64_t bench_hard_pow(uint64_t x, uint64_t y) { return bits(std::pow(value(x), value(y))); }
}

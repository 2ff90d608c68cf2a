// The PowerPC firmware's exports that follow the modules' software floating-point convention.
// The camera has no floating-point unit: module code passes and returns float and double
// values in integer registers (a double in a register pair) and calls the firmware's copies of
// the compiler's soft-float routines. This program is a hard-float one, so:
//  - the soft-float routines are libgcc's soft-fp sources built for the MPC8xx (target/), linked
//    in under the prefix firmware_softfp (this program's own float code must never reach them:
//    its conversions such as __fixdfdi keep the hard-float convention) and exported under
//    their own names;
//  - the maths routines take the double's bits as a 64-bit integer, which both conventions pass
//    in the same registers (r3:r4, then r5:r6) and return in r3:r4, and call the C library's.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/modload/exports.h"

#define SOFTFP_ROUTINES(X)                                                                       \
    X(addsf3) X(subsf3) X(mulsf3) X(divsf3) X(negsf2)                                            \
    X(eqsf2) X(nesf2) X(gtsf2) X(gesf2) X(ltsf2) X(lesf2) X(unordsf2)                            \
    X(adddf3) X(subdf3) X(muldf3) X(divdf3) X(negdf2)                                            \
    X(eqdf2) X(nedf2) X(gtdf2) X(gedf2) X(ltdf2) X(ledf2) X(unorddf2)                            \
    X(extendsfdf2) X(truncdfsf2)                                                                 \
    X(fixsfsi) X(fixdfsi) X(fixunssfsi) X(fixunsdfsi) X(floatsisf) X(floatsidf) X(floatunsisf)   \
    X(floatunsidf) X(fixsfdi) X(fixdfdi) X(fixunssfdi) X(fixunsdfdi) X(floatdisf) X(floatdidf)   \
    X(floatundisf) X(floatundidf)

extern "C" {
#define DECLARE(r) void firmware_softfp__##r(void);
SOFTFP_ROUTINES(DECLARE)
#undef DECLARE
}

namespace {

double value(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

} // namespace

extern "C" {
uint64_t firmware_soft_sin(uint64_t x) { return bits(std::sin(value(x))); }
uint64_t firmware_soft_cos(uint64_t x) { return bits(std::cos(value(x))); }
uint64_t firmware_soft_atan(uint64_t x) { return bits(std::atan(value(x))); }
uint64_t firmware_soft_sqrt(uint64_t x) { return bits(std::sqrt(value(x))); }
uint64_t firmware_soft_fabs(uint64_t x) { return bits(std::fabs(value(x))); }
uint64_t firmware_soft_pow(uint64_t x, uint64_t y) { return bits(std::pow(value(x), value(y))); }
}

namespace sim {

void append_softfloat_exports(std::vector<Export>& v) {
    auto fn = [&](const char* name, auto* routine) {
        v.push_back({name, uint32_t(reinterpret_cast<uintptr_t>(routine)), ExportKind::Function});
    };
#define EXPORT(r) fn("__" #r, &firmware_softfp__##r);
    SOFTFP_ROUTINES(EXPORT)
#undef EXPORT
    fn("sin", &firmware_soft_sin);
    fn("cos", &firmware_soft_cos);
    fn("atan", &firmware_soft_atan);
    fn("pow", &firmware_soft_pow);
    fn("sqrt", &firmware_soft_sqrt);
    fn("fabs", &firmware_soft_fabs);
}

} // namespace sim

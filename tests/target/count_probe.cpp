// A small PowerPC program for checking the instruction counter (insn_count_check.sh): a phase
// of integer work and one of software floating point between the counter's phase markers.
#include <cstdio>
#include <cstdlib>

extern "C" {
__attribute__((noinline)) void bench_phase_work() { asm volatile(""); }
__attribute__((noinline)) void bench_phase_done() { asm volatile(""); }
__attribute__((noinline)) unsigned mix(unsigned x, int n)
{
    for (int i = 0; i < n; ++i)
        x = x * 2654435761u + (x >> 13) + static_cast<unsigned>(i);
    return x;
}
}

int main(int argc, char** argv)
{
    int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    bench_phase_work();
    unsigned r = mix(12345u, n);
    bench_phase_done();
    std::printf("%u\n", r);
    return 0;
}

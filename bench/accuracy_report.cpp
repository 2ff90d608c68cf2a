// Whole-file and worst-segment accuracy of a decoded file against Debian's mpg123, for comparing
// two builds of the decoder on the same streams (before and after a change of the arithmetic).
//
//   accuracy_report STREAM OURS.raw
//
// OURS.raw is qdec's raw output (`qdec -r -q STREAM OURS.raw`). The comparison is the accuracy
// tests' own (tests/accuracy, accuracy::compare): mpg123's full-rate output mixed to mono, negated,
// low-passed and decimated by 4, aligned; the whole-file SNR and the worst 20 ms segment.
// Prints one line: "STREAM whole DB worst DB lag L gain G".
#include <cstdio>
#include <string>
#include <vector>

#include "apps/common/version.h"
#include "tests/accuracy/accuracy.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        print_version("accuracy_report");
        return 0;
    }
    if (argc != 3 || argv[1][0] == '-') {
        std::fprintf(argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr,
                     "usage: accuracy_report STREAM OURS.raw\n"
                     "  the whole-file SNR and the worst 20 ms segment of qdec's raw output OURS.raw of\n"
                     "  STREAM against mpg123 (the accuracy tests' comparison)\n");
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    std::vector<int16_t> ref;
    int ref_rate = 0; /* not reported by the reference decoder */
    std::string err;
    if (!accuracy::reference_decode(argv[1], &ref, &ref_rate, &err)) {
        std::fprintf(stderr, "accuracy_report: %s\n", err.c_str());
        return 1;
    }
    std::vector<int16_t> ours;
    int out_rate = 0; /* the output rate, from this program's own decoder */
    if (!accuracy::decode_with_player(argv[1], &ours, &out_rate, &err) || out_rate <= 0) {
        std::fprintf(stderr, "accuracy_report: %s\n", err.c_str());
        return 1;
    }
    ours.clear();
    FILE* f = std::fopen(argv[2], "rb");
    if (!f) {
        std::fprintf(stderr, "accuracy_report: cannot read %s\n", argv[2]);
        return 1;
    }
    int16_t buf[4096];
    size_t got;
    while ((got = std::fread(buf, 2, 4096, f)) > 0) {
        ours.insert(ours.end(), buf, buf + got);
    }
    std::fclose(f);
    const accuracy::Comparison c = accuracy::compare(ref, ours, 32, out_rate);
    std::printf("%s whole %.2f worst %.2f lag %d gain %.4f\n", argv[1], c.snr_db, c.worst_db, c.lag, c.gain);
    return 0;
}

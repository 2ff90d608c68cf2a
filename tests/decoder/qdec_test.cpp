/* The qdec tool as a user runs it: help, the errors (one line, exit 1, no output left behind),
 * WAV and raw output against the decoder's own PCM, and every conformance stream finishing. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/accuracy/accuracy.h"

namespace {

const std::string kQdec = BINARY_DIR "/bin/qdec";

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

unsigned le32(const std::string& s, size_t at)
{
    return (unsigned char)s[at] | (unsigned char)s[at + 1] << 8 | (unsigned char)s[at + 2] << 16 |
           (unsigned)(unsigned char)s[at + 3] << 24;
}

int lines(const std::string& s)
{
    int n = 0;
    for (char c : s) {
        n += c == '\n';
    }
    return n;
}

TEST(Qdec, HelpAndUsage)
{
    accuracy::TempDir tmp;
    std::string out = tmp.file("out"), err = tmp.file("err");
    EXPECT_EQ(accuracy::run({kQdec, "--help"}, out, err), 0);
    EXPECT_NE(slurp(out).find("usage: qdec"), std::string::npos);
    EXPECT_EQ(accuracy::run({kQdec}, out, err), 2);
    EXPECT_EQ(accuracy::run({kQdec, "--bogus", "a", "b"}, out, err), 2);
}

TEST(Qdec, ErrorsAreOneLineAndLeaveNothing)
{
    accuracy::TempDir tmp;
    std::string out = tmp.file("out"), err = tmp.file("err"), wav = tmp.file("x.wav");
    /* Missing input. */
    EXPECT_EQ(accuracy::run({kQdec, tmp.file("missing.mp3"), wav}, out, err), 1);
    EXPECT_EQ(lines(slurp(err)), 1);
    EXPECT_NE(slurp(err).find("cannot open"), std::string::npos);
    EXPECT_FALSE(exists(wav));
    /* No usable header. */
    std::string junk = tmp.file("junk.mp3");
    std::ofstream(junk, std::ios::binary) << std::string(20000, '\x55');
    EXPECT_EQ(accuracy::run({kQdec, junk, wav}, out, err), 1);
    EXPECT_EQ(lines(slurp(err)), 1);
    EXPECT_FALSE(exists(wav));
    /* Unwritable output. */
    const std::string dir = CONFORMANCE_DIR;
    if (exists(dir + "/l2-test32.bit")) {
        EXPECT_EQ(accuracy::run({kQdec, dir + "/l2-test32.bit", tmp.file("no/such/dir/x.wav")}, out, err), 1);
        EXPECT_EQ(lines(slurp(err)), 1);
        EXPECT_NE(slurp(err).find("cannot write"), std::string::npos);
    }
    /* Only the two files of this test remain in the folder: no temporary left behind. */
    int count = 0;
    if (DIR* d = opendir(tmp.path().c_str())) {
        while (dirent* e = readdir(d)) {
            count += e->d_name[0] != '.';
        }
        closedir(d);
    }
    EXPECT_EQ(count, 3); /* out, err, junk.mp3 */
}

TEST(Qdec, WavAndRawOutput)
{
    const std::string stream = std::string(CONFORMANCE_DIR) + "/l2-test32.bit";
    if (!exists(stream)) {
        GTEST_SKIP() << "conformance folder " << CONFORMANCE_DIR << " not present";
    }
    accuracy::TempDir tmp;
    std::string out = tmp.file("out"), err = tmp.file("err");
    ASSERT_EQ(accuracy::run({kQdec, stream, tmp.file("a.wav")}, out, err), 0);
    std::string summary = slurp(out);
    EXPECT_NE(summary.find("Layer II"), std::string::npos);
    EXPECT_NE(summary.find("frames decoded"), std::string::npos);
    ASSERT_EQ(accuracy::run({kQdec, "-q", "--raw", stream, tmp.file("a.raw")}, out, err), 0);
    EXPECT_EQ(slurp(out), "");

    std::vector<int16_t> pcm;
    int rate = 0;
    std::string e;
    ASSERT_TRUE(accuracy::decode_with_player(stream, &pcm, &rate, &e)) << e;
    std::string wav = slurp(tmp.file("a.wav")), raw = slurp(tmp.file("a.raw"));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 24), (unsigned)rate);
    EXPECT_EQ(le32(wav, 40), pcm.size() * 2);
    EXPECT_EQ(wav.substr(44), raw);
    ASSERT_EQ(raw.size(), pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); i++) {
        int16_t v = (int16_t)((unsigned char)raw[2 * i] | (unsigned char)raw[2 * i + 1] << 8);
        ASSERT_EQ(v, pcm[i]) << i; /* little-endian in the file, whatever the host */
    }
}

TEST(Qdec, FinishesOnEveryConformanceStream)
{
    const std::vector<std::string> files = accuracy::conformance_streams(CONFORMANCE_DIR);
    if (files.empty()) {
        GTEST_SKIP() << "conformance folder " << CONFORMANCE_DIR << " not present";
    }
    accuracy::TempDir tmp;
    for (const std::string& f : files) {
        int rc = accuracy::run({kQdec, "-q", f, tmp.file("o.wav")}, "", tmp.file("err"));
        EXPECT_TRUE(rc == 0 || rc == 1) << f << " exit " << rc << ": " << slurp(tmp.file("err"));
    }
}

} /* namespace */

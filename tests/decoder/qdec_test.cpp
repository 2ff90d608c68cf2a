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
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <vector>

#include "tests/accuracy/accuracy.h"
#include "tests/support/programs.h"

namespace {

const std::string kQdec = BINARY_DIR "/bin/qdec";

std::string slurp(const std::string& path)
{
    return testkit::file_text(path);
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

/* The front-end side of qdec: "-" for standard input and output, outputs written safely (a
 * regular file replaced only when complete and keeping its permissions, a link followed, a FIFO
 * or device written in place, the input never overwritten), and no output when no frame could be
 * decoded. */
const std::string kTones = SOURCE_DIR "/demo/02_TONES.MP3";

using testkit::shell;

TEST(QdecFront, DashIsStandardInputAndOutput)
{
    accuracy::TempDir tmp;
    ASSERT_EQ(accuracy::run({kQdec, "-q", kTones, tmp.file("ref.wav")}), 0);
    const std::string ref = slurp(tmp.file("ref.wav"));
    ASSERT_GT(ref.size(), 44u + 2 * 11025 * 2);
    int status = -1;
    /* Standard input, and standard output redirected to a file: the same file, sizes complete. */
    std::string out = shell(kQdec + " - - < " + kTones + " 2>" + tmp.file("err") + " > " + tmp.file("o.wav"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(tmp.file("o.wav")), ref);
    EXPECT_NE(slurp(tmp.file("err")).find("standard input: MPEG-1 Layer II"), std::string::npos) << slurp(tmp.file("err"));
    /* A pipe cannot be rewound: the header says "size unknown", the samples are the same. */
    std::string piped = shell(kQdec + " -q " + kTones + " - | cat", &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(piped.size(), ref.size());
    EXPECT_EQ(piped.substr(40, 4), std::string("\x00\xF0\xFF\x7F", 4));
    EXPECT_EQ(piped.substr(44), ref.substr(44));
}

TEST(QdecFront, OutputsAreWrittenSafely)
{
    accuracy::TempDir tmp;
    ASSERT_EQ(accuracy::run({kQdec, "-q", kTones, tmp.file("ref.wav")}), 0);
    const std::string ref = slurp(tmp.file("ref.wav"));
    const std::string input = tmp.file("in.mp3");
    std::ofstream(input, std::ios::binary) << slurp(kTones);
    struct stat st;

    /* An existing regular file is replaced and keeps its permissions. */
    std::ofstream(tmp.file("old.wav")) << "old";
    chmod(tmp.file("old.wav").c_str(), 0600);
    EXPECT_EQ(accuracy::run({kQdec, "-q", input, tmp.file("old.wav")}), 0);
    EXPECT_EQ(slurp(tmp.file("old.wav")), ref);
    ASSERT_EQ(stat(tmp.file("old.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    /* A symbolic link is followed: the file behind it is written, the link stays. */
    std::ofstream(tmp.file("target.wav")) << "old";
    ASSERT_EQ(symlink("target.wav", tmp.file("link.wav").c_str()), 0);
    EXPECT_EQ(accuracy::run({kQdec, "-q", input, tmp.file("link.wav")}), 0);
    ASSERT_EQ(lstat(tmp.file("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(tmp.file("target.wav")), ref);

    /* A FIFO is written in place and stays a FIFO. */
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0644), 0);
    FILE* reader = popen(("cat " + tmp.file("fifo")).c_str(), "r");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(accuracy::run({kQdec, "-q", input, tmp.file("fifo")}), 0);
    std::string from_fifo;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, reader)) > 0) {
        from_fifo.append(buf, n);
    }
    pclose(reader);
    EXPECT_EQ(from_fifo.substr(44), ref.substr(44));
    ASSERT_EQ(lstat(tmp.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    /* A character device (a null device made in the test folder, when this user may make one)
     * is written in place and stays a device. */
    if (mknod(tmp.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(accuracy::run({kQdec, "-q", input, tmp.file("null")}), 0);
        ASSERT_EQ(lstat(tmp.file("null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }

    /* The input itself, a hard link to it, and the input named through a link are refused. */
    ASSERT_EQ(link(input.c_str(), tmp.file("hard.mp3").c_str()), 0);
    ASSERT_EQ(symlink("in.mp3", tmp.file("soft.mp3").c_str()), 0);
    const std::string mp3 = slurp(input);
    struct {
        std::string in, out;
    } same[] = {{input, input}, {input, tmp.file("hard.mp3")}, {tmp.file("soft.mp3"), input}, {input, tmp.file("soft.mp3")}};
    for (auto& c : same) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        EXPECT_EQ(accuracy::run({kQdec, c.in, c.out}, "", tmp.file("err")), 1);
        EXPECT_NE(slurp(tmp.file("err")).find("it is the input"), std::string::npos) << slurp(tmp.file("err"));
        EXPECT_EQ(slurp(input), mp3);
    }

    /* No temporary is left behind. */
    int count = 0;
    if (DIR* d = opendir(tmp.path().c_str())) {
        while (dirent* e = readdir(d)) {
            count += std::strstr(e->d_name, ".part") != nullptr;
        }
        closedir(d);
    }
    EXPECT_EQ(count, 0);
}

TEST(QdecFront, NoFrameDecodedIsAnErrorAndWritesNothing)
{
    accuracy::TempDir tmp;
    /* A frame header, but fewer bytes than its frame. */
    std::ofstream(tmp.file("cut.mp3"), std::ios::binary) << slurp(kTones).substr(0, 200);
    std::ofstream(tmp.file("old.wav")) << "old";
    for (const std::string& out : {tmp.file("new.wav"), tmp.file("old.wav"), std::string("-")}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(accuracy::run({kQdec, tmp.file("cut.mp3"), out}, tmp.file("stdout"), tmp.file("err")), 1);
        /* The stream driver may refuse the lone header already (no second header confirms it),
         * or find it and decode nothing: either way one line and nothing written. */
        const std::string err = slurp(tmp.file("err"));
        EXPECT_TRUE(err.find("no frame could be decoded") != std::string::npos ||
                    err.find("no MPEG audio frame header") != std::string::npos)
            << err;
        EXPECT_EQ(lines(slurp(tmp.file("err"))), 1);
        EXPECT_EQ(slurp(tmp.file("stdout")), "");
    }
    EXPECT_FALSE(exists(tmp.file("new.wav")));
    EXPECT_EQ(slurp(tmp.file("old.wav")), "old");
}

/* An input of more than 2 GiB (a stream, then a hole: a sparse file) opens and decodes as its
 * stream alone, also in a 32-bit build. Reading the hole takes a few seconds. */
TEST(QdecFront, ReadsAnInputOfMoreThan2GiB)
{
    accuracy::TempDir tmp;
    const std::string big = tmp.file("big.mp3");
    std::ofstream(big, std::ios::binary) << slurp(kTones);
    if (accuracy::run({"truncate", "-s", std::to_string((2LL << 30) + 65536), big}) != 0) {
        GTEST_SKIP() << "cannot make a sparse file of 2 GiB in " << tmp.path();
    }
    ASSERT_EQ(accuracy::run({kQdec, "-q", kTones, tmp.file("small.wav")}), 0);
    EXPECT_EQ(accuracy::run({kQdec, "-q", big, tmp.file("big.wav")}, "", tmp.file("err")), 0) << slurp(tmp.file("err"));
    EXPECT_EQ(slurp(tmp.file("big.wav")), slurp(tmp.file("small.wav")));
}

TEST(QdecFront, Version)
{
    accuracy::TempDir tmp;
    EXPECT_EQ(accuracy::run({kQdec, "--version"}, tmp.file("out")), 0);
    EXPECT_EQ(slurp(tmp.file("out")).rfind("qdec (camera modules) ", 0), 0u) << slurp(tmp.file("out"));
}

} /* namespace */

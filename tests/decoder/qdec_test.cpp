/* The qdec tool as a user runs it: help, the errors (one line, exit 1, no output left behind),
 * WAV and raw output against the decoder's own PCM, and every conformance stream finishing. */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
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
    /* Help lines fit a terminal of 80 columns. */
    std::string help = slurp(out);
    for (size_t from = 0, nl; (nl = help.find('\n', from)) != std::string::npos; from = nl + 1) {
        EXPECT_LT(nl - from, 80u) << help.substr(from, nl - from);
    }
    /* Usage errors: one line on stderr ending "(see --help)", nothing on stdout, status 2. */
    const std::string tones = SOURCE_DIR "/demo/02_TONES.MP3";
    struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "IN and OUT are missing"},
        {{tones}, "OUT is missing after "},
        {{"--bogus", "a", "b"}, "unknown option --bogus"},
        {{"-qx", "a", "b"}, "unknown option -x"},
        {{"--host-simd", "mmx", "a", "b"}, "--host-simd takes plain, sse2 or avx2, not 'mmx'"},
        {{"--host-simd"}, "--host-simd needs a level"},
        {{"--band"}, "--band needs a frequency in Hz"},
        {{"--band=5k", "a", "b"}, "--band takes a frequency from 1 to 100000 Hz, not '5k'"},
        {{"--band", "0", "a", "b"}, "--band takes a frequency from 1 to 100000 Hz, not '0'"},
        {{"a", "b", "c"}, "one IN and one OUT, not 3 files"},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = {kQdec};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(accuracy::run(argv, out, err), 2) << c.says;
        const std::string e = slurp(err);
        EXPECT_EQ(lines(e), 1) << e;
        EXPECT_NE(e.find(c.says), std::string::npos) << e;
        EXPECT_NE(e.find("(see --help)\n"), std::string::npos) << e;
        EXPECT_EQ(slurp(out), "");
    }
}

/* Short options combine and a value may follow its option as the next word: -qr is -q -r, and
 * "--host-simd plain" is "--host-simd=plain". -V is the version. */
TEST(Qdec, OptionsAsCommandLineProgramsTakeThem)
{
    accuracy::TempDir tmp;
    const std::string tones = SOURCE_DIR "/demo/02_TONES.MP3";
    ASSERT_EQ(accuracy::run({kQdec, "-q", "-r", tones, tmp.file("a.raw")}, tmp.file("out")), 0);
    ASSERT_EQ(accuracy::run({kQdec, "-qr", "--host-simd", "plain", tones, tmp.file("b.raw")}, tmp.file("out")), 0);
    EXPECT_EQ(slurp(tmp.file("out")), "");
    EXPECT_EQ(slurp(tmp.file("b.raw")), slurp(tmp.file("a.raw")));
    /* a band above the decoder's changes nothing; the camera's band changes 44.1 kHz speech */
    const std::string hello = SOURCE_DIR "/demo/01_HELLO.MP3";
    ASSERT_EQ(accuracy::run({kQdec, "-qr", hello, tmp.file("c.raw")}, tmp.file("out")), 0);
    ASSERT_EQ(accuracy::run({kQdec, "-qr", "--band=6000", hello, tmp.file("d.raw")}, tmp.file("out")), 0);
    ASSERT_EQ(accuracy::run({kQdec, "-qr", "--band", "5282", hello, tmp.file("e.raw")}, tmp.file("out")), 0);
    EXPECT_TRUE(slurp(tmp.file("d.raw")) == slurp(tmp.file("c.raw")));
    EXPECT_TRUE(slurp(tmp.file("e.raw")) != slurp(tmp.file("c.raw")));
    EXPECT_EQ(slurp(tmp.file("a.raw")).substr(0, 4) == "RIFF", false);
    EXPECT_EQ(accuracy::run({kQdec, "-V"}, tmp.file("out")), 0);
    EXPECT_EQ(slurp(tmp.file("out")).rfind("qdec (camera modules) ", 0), 0u);
}

/* What a file holds when it holds nothing to play, said the way camsim's card listing says it. */
TEST(Qdec, SaysWhatAFileWithoutMpegAudioIs)
{
    accuracy::TempDir tmp;
    std::ofstream(tmp.file("empty.mp3"));
    std::string pcm(44 + 8000, '\0');
    pcm.replace(0, 16, std::string("RIFF\0\0\0\0WAVEfmt ", 16));
    pcm[20] = 1; /* format 1: PCM */
    std::ofstream(tmp.file("pcm.mp3"), std::ios::binary) << pcm;
    struct {
        const char* file;
        const char* says;
    } cases[] = {{"empty.mp3", ": an empty file\n"}, {"pcm.mp3", ": a RIFF WAVE file of PCM samples, not MPEG audio\n"}};
    for (auto& c : cases) {
        EXPECT_EQ(accuracy::run({kQdec, tmp.file(c.file), tmp.file("x.wav")}, "", tmp.file("err")), 1) << c.file;
        EXPECT_NE(slurp(tmp.file("err")).find(c.says), std::string::npos) << slurp(tmp.file("err"));
    }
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

/* Standard output closed (>&-) is said as such, not taken for the input that got its number;
 * a terminal gets no WAV. */
TEST(QdecFront, StandardOutputClosedOrATerminal)
{
    int status = -1;
    std::string err = shell(kQdec + " " + kTones + " - 2>&1 >&-", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "qdec: cannot write to standard output: it is closed\n");
    /* With OUT a file, nothing meant for the closed standard output lands in it. */
    accuracy::TempDir files;
    shell(kQdec + " " + kTones + " " + files.file("closed.wav") + " >&-", &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(accuracy::run({kQdec, "-q", kTones, files.file("open.wav")}), 0);
    EXPECT_EQ(slurp(files.file("closed.wav")), slurp(files.file("open.wav")));

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    accuracy::TempDir tmp;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(slave.c_str(), O_RDWR);
        int e = open(tmp.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(e, 2);
        execl(kQdec.c_str(), "qdec", kTones.c_str(), "-", (char*)nullptr);
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << st;
    EXPECT_NE(slurp(tmp.file("err")).find("standard output is a terminal"), std::string::npos) << slurp(tmp.file("err"));
}

/* qdec reading a pipe that stays open: stopped by a signal once its output is under way, it
 * removes its temporary, keeps the old OUT, says where it stopped and ends by that signal. A
 * signal ignored from the start (nohup) stays ignored. */
TEST(QdecFront, AnInterruptedRunLeavesTheOldFileAndNoTemporary)
{
    const std::string mp3 = slurp(SOURCE_DIR "/demo/01_HELLO.MP3");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        accuracy::TempDir tmp;
        std::ofstream(tmp.file("out.wav")) << "old";
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int e = open(tmp.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in[0], 0);
            dup2(e, 2);
            close(in[1]);
            execl(kQdec.c_str(), "qdec", "-", tmp.file("out.wav").c_str(), (char*)nullptr);
            _exit(127);
        }
        close(in[0]);
        /* All but the end: the decoding gets under way and then waits for the rest. */
        const size_t part = mp3.size() - 1000;
        ASSERT_EQ(write(in[1], mp3.data(), part), (ssize_t)part);
        bool temporary = false;
        for (int i = 0; i < 500 && !temporary; i++) {
            usleep(10000);
            temporary = shell("ls " + tmp.path()).find(".part-") != std::string::npos;
        }
        EXPECT_TRUE(temporary);
        kill(pid, sig);
        int st = 0;
        waitpid(pid, &st, 0);
        close(in[1]);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
        EXPECT_EQ(slurp(tmp.file("out.wav")), "old");
        EXPECT_EQ(shell("ls " + tmp.path()), "err\nout.wav\n");
        const std::string err = slurp(tmp.file("err"));
        EXPECT_NE(err.find("qdec: stopped by SIG"), std::string::npos) << err;
        EXPECT_NE(err.find(" frames ("), std::string::npos) << err;
        EXPECT_NE(err.find("not written (an old file of that name is kept)"), std::string::npos) << err;
    }
    /* Under nohup (SIGHUP ignored from the start) a hangup does not stop the decoding. */
    accuracy::TempDir tmp;
    int status = -1;
    shell("(trap '' HUP; " + kQdec + " -q " + kTones + " " + tmp.file("o.wav") + " & kill -HUP $!; wait $!)", &status);
    EXPECT_EQ(status, 0);
}

/* The file size limit (ulimit -f): the write fails, the message names the limit, the old file
 * stays and no temporary is left. */
TEST(QdecFront, TheFileSizeLimitIsAFailedWrite)
{
    accuracy::TempDir tmp;
    std::ofstream(tmp.file("out.wav")) << "old";
    int status = -1;
    std::string err = shell("ulimit -f 16; " + kQdec + " " + SOURCE_DIR "/demo/01_HELLO.MP3 " + tmp.file("out.wav") +
                                " 2>&1",
                            &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("File too large (the file size limit, ulimit -f, is "), std::string::npos) << err;
    EXPECT_EQ(lines(err), 1) << err;
    EXPECT_EQ(slurp(tmp.file("out.wav")), "old");
    EXPECT_EQ(shell("ls " + tmp.path()), "out.wav\n");
}

/* An existing writable file in a folder that is not writable cannot be replaced safely: the
 * message names the folder. Run as an ordinary user (nobody) when the test runs as root. */
TEST(QdecFront, AReadOnlyFolderIsNamed)
{
    accuracy::TempDir tmp;
    const std::string ro = tmp.file("ro");
    mkdir(ro.c_str(), 0755);
    std::ofstream(ro + "/out.wav") << "old";
    chmod((ro + "/out.wav").c_str(), 0666);
    chmod(ro.c_str(), 0555);
    chmod(tmp.path().c_str(), 0755);
    std::string err = shell((geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") + kQdec +
                                " -q " + kTones + " " + ro + "/out.wav 2>&1",
                            nullptr);
    chmod(ro.c_str(), 0755);
    EXPECT_NE(err.find("cannot write " + ro + "/out.wav: its folder " + ro + " is not writable"), std::string::npos)
        << err;
    EXPECT_EQ(slurp(ro + "/out.wav"), "old");
}

/* A RIFF WAVE wrapper of MPEG audio whose chunks before the data are larger than the stream
 * driver's buffer and its search (a 2 MiB LIST chunk): walked by their sizes, the stream plays. */
TEST(QdecFront, AWaveWrapperWithLargeChunksBeforeTheDataPlays)
{
    accuracy::TempDir tmp;
    ASSERT_EQ(accuracy::run({kQdec, "-q", "-r", kTones, tmp.file("ref.raw")}), 0);
    const std::string mp3 = slurp(kTones);
    auto le = [](unsigned v, int n) {
        std::string b;
        for (int i = 0; i < n; i++) {
            b += (char)(v >> (8 * i));
        }
        return b;
    };
    const std::string list(2u << 20, '\xFF'); /* sync-like bytes all through */
    std::string fmt = le(0x55, 2) + le(1, 2) + le(44100, 4) + le(12000, 4) + le(1, 2) + le(0, 2);
    std::string body = "WAVEfmt " + le((unsigned)fmt.size(), 4) + fmt + "LIST" + le((unsigned)list.size(), 4) + list +
                       "data" + le((unsigned)mp3.size(), 4) + mp3;
    std::ofstream(tmp.file("w.mp3"), std::ios::binary) << "RIFF" + le((unsigned)body.size(), 4) + body;
    EXPECT_EQ(accuracy::run({kQdec, "-q", "-r", tmp.file("w.mp3"), tmp.file("w.raw")}, "", tmp.file("err")), 0)
        << slurp(tmp.file("err"));
    EXPECT_EQ(slurp(tmp.file("w.raw")), slurp(tmp.file("ref.raw")));
    /* A damaged chunk size (beyond what the RIFF size says the file holds) is not followed past
     * the stream: the frame search finds it. */
    body = "WAVEfmt " + le((unsigned)fmt.size(), 4) + fmt + "LIST" + le(0x7FFFFFF0u, 4) + "data" +
           le((unsigned)mp3.size(), 4) + mp3 + std::string(70000, '\0');
    std::ofstream(tmp.file("d.mp3"), std::ios::binary) << "RIFF" + le((unsigned)body.size(), 4) + body;
    EXPECT_EQ(accuracy::run({kQdec, "-q", "-r", tmp.file("d.mp3"), tmp.file("d.raw")}, "", tmp.file("err")), 0)
        << slurp(tmp.file("err"));
    EXPECT_EQ(slurp(tmp.file("d.raw")), slurp(tmp.file("ref.raw")));
}

TEST(QdecFront, Version)
{
    accuracy::TempDir tmp;
    EXPECT_EQ(accuracy::run({kQdec, "--version"}, tmp.file("out")), 0);
    EXPECT_EQ(slurp(tmp.file("out")).rfind("qdec (camera modules) ", 0), 0u) << slurp(tmp.file("out"));
}

} /* namespace */

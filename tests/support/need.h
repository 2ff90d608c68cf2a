/* Skips of a test whose material is missing, each with its reason (the test program lists the
 * reasons; scripts/test.sh repeats them in its summary):
 *   NEED(path)          a test stream that an encoder was to make ("" when the encoder is not
 *                       installed or failed)
 *   NEED_CONFORMANCE()  the conformance folder (CONFORMANCE_DIR)
 *   NEED_TABLES()       the folder of the standard's tables (TABLES_DIR)
 *   NEED_REALWORLD()    the real MP3 files (REALWORLD_DIR, scripts/realworld.sh); then
 *                       testkit::realworld_files() lists them */
#ifndef TESTS_SUPPORT_NEED_H
#define TESTS_SUPPORT_NEED_H

#include <gtest/gtest.h>

#include "tests/support/conformance.h"

#define NEED(path)                                                                                  \
    do {                                                                                            \
        if ((path).empty())                                                                         \
            GTEST_SKIP() << "an encoder from scripts/packages.txt (lame, twolame, sox, id3v2) is " \
                            "missing or failed";                                                    \
    } while (0)

#define NEED_CONFORMANCE()                                                                          \
    do {                                                                                            \
        if (!::testkit::is_dir(::testkit::conformance_dir()))                                       \
            GTEST_SKIP() << ::testkit::conformance_missing();                                       \
    } while (0)

#define NEED_TABLES()                                                                               \
    do {                                                                                            \
        if (!::testkit::is_dir(::testkit::tables_dir()))                                            \
            GTEST_SKIP() << ::testkit::tables_missing();                                            \
    } while (0)

#define NEED_REALWORLD()                                                                            \
    do {                                                                                            \
        if (::testkit::realworld_files().empty())                                                   \
            GTEST_SKIP() << ::testkit::realworld_missing();                                         \
    } while (0)

#endif

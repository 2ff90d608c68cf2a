/* NEED(path): skips the running test when a test stream that an encoder was to make is missing
 * (the fixture functions give "" when the encoder is not installed or failed). */
#ifndef TESTS_SUPPORT_NEED_H
#define TESTS_SUPPORT_NEED_H

#include <gtest/gtest.h>

#define NEED(path)                                                                                  \
    do {                                                                                            \
        if ((path).empty())                                                                         \
            GTEST_SKIP() << "an encoder from scripts/packages.txt (lame, twolame, sox, id3v2) is " \
                            "missing or failed";                                                    \
    } while (0)

#endif

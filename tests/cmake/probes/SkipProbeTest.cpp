// A GoogleTest program for the skip rule: one case passes; with SKIP_PROBE set another skips.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(SkipProbe, Passes) {
    SUCCEED();
}

TEST(SkipProbe, SkipsWhenAsked) {
    if (std::getenv("SKIP_PROBE")) {
        GTEST_SKIP() << "asked to skip";
    }
}

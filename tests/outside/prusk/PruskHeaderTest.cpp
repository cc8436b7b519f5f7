// The key-media header as C and as C++: the same slot table on both sides.
#include "outside/prusk/Prusk.h"

#include <gtest/gtest.h>

extern "C" int pruskHeaderSlots(void);

TEST(PruskHeader, SlotTableIsTheSameInCAndCpp) {
    EXPECT_EQ(pruskHeaderSlots(), 11);
    EXPECT_EQ(sizeof(KeyMediaDeviceOps) / sizeof(void*), 11u);
}

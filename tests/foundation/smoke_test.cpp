/*
 * Checks that a default-constructed image is 640 pixels wide.
 */
#include "image/CImageMem.h"
#include <gtest/gtest.h>
TEST(Smoke, DefaultImage) { CImageMem m; EXPECT_EQ(m.width, 640); }

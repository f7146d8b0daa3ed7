#include "random_values.h"
#include <gtest/gtest.h>
TEST(placeholder, builds) { EXPECT_EQ(tpccgen::random_string(0), ""); }

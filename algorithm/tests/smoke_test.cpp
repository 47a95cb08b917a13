// Placeholder removed once the real tests land.
#include <gtest/gtest.h>
TEST(Smoke, Builds) { SUCCEED(); }

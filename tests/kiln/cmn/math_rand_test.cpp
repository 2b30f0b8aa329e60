// The shared random generator.
#include <gtest/gtest.h>

#include "kiln/cmn/math_rand.h"

TEST(MathRand, SeedZeroGivesTheKnownSequence) {
  MATH_srand(0);
  EXPECT_EQ(MATH_rand(), 0x559A51EDu);
  EXPECT_EQ(MATH_rand(), 0x274EA7F5u);
  EXPECT_EQ(MATH_rand(), 0xE827F7E0u);
  EXPECT_EQ(MATH_rand(), 0x76B65632u);
  // Reseeding starts the sequence again; a caller's state runs the same one.
  MATH_srand(0);
  MathRandState s;
  MATH_srand_r(&s, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(MATH_rand(), MATH_rand_r(&s));
  MATH_randinit();
  EXPECT_EQ(MATH_rand(), 0x559A51EDu);
  MATH_randshutdown();
}

TEST(MathRand, SeedsGiveDifferentSequences) {
  MathRandState a, b;
  MATH_srand_r(&a, 1);
  MATH_srand_r(&b, 2);
  int same = 0;
  for (int i = 0; i < 16; ++i) same += MATH_rand_r(&a) == MATH_rand_r(&b);
  EXPECT_LT(same, 2);
}

TEST(MathRand, CounterWrapCarriesIntoTheWords) {
  // One step before the counter wraps: the step's carry adds 1 to W4 after
  // the sum, and runs on while the words wrap to zero.
  MathRandState s{{10, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}, 0xFFFFFFFFu};
  // W4' = 0xFFFFFFFF (no carry); W3' = W4' + W3 = 0xFFFFFFFE, carry; W2' =
  // 0xFFFFFFFE + 0xFFFFFFFF + 1 = 0xFFFFFFFE, carry; W1' likewise; W0' =
  // 10 + 0xFFFFFFFE + 1 = 9.  Then the counter wraps: W4' + 1 = 0 wraps, so
  // W3' + 1 = 0xFFFFFFFF, and the carry stops there.
  const uint32_t r = MATH_rand_r(&s);
  EXPECT_EQ(r, 9u);
  EXPECT_EQ(s.c, 0u);
  EXPECT_EQ(s.w[4], 0u);
  EXPECT_EQ(s.w[3], 0xFFFFFFFFu);
  EXPECT_EQ(s.w[2], 0xFFFFFFFEu);
  EXPECT_EQ(s.w[0], 9u);
}

TEST(MathRand, FrandIsOnA65536GridBelowOne) {
  MathRandState s;
  MATH_srand_r(&s, 0);
  MathRandState t = s;
  for (int i = 0; i < 10000; ++i) {
    const float f = MATH_frand_r(&s);
    const uint32_t r = MATH_rand_r(&t);
    ASSERT_EQ(f, float(r & 0xFFFF) / 65536.0f);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  MATH_srand(7);
  const float a = MATH_frand();
  MATH_srand(7);
  EXPECT_EQ(a, float(MATH_rand() & 0xFFFF) / 65536.0f);
  MATH_srand(0);
}

// Scalar trigonometry in turns.
#include <cmath>
#include <cstring>

#include "kiln/cmn/math.h"

float MATH_sqrt(float x) { return std::sqrt(x); }

// The angle is widened before it is scaled, so the product keeps the bits
// that single precision would lose; the result is stored as a float.
static double turns_to_radians(float turns) {
  return static_cast<double>(turns) * static_cast<double>(MATH_TWOPI);
}

float MATH_sin(float turns) { return static_cast<float>(std::sin(turns_to_radians(turns))); }

float MATH_cos(float turns) { return static_cast<float>(std::cos(turns_to_radians(turns))); }

void MATH_sincos(float turns, float* sine, float* cosine) {
  const double r = turns_to_radians(turns);
  const float s = static_cast<float>(std::sin(r));
  const float c = static_cast<float>(std::cos(r));
  *sine = s;
  *cosine = c;
}

float MATH_tan(float turns) {
  float s, c;
  MATH_sincos(turns, &s, &c);
  return s / c;
}

float MATH_atan2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)) *
                            static_cast<double>(MATH_INVTWOPI));
}

void MEM_bcopy(const void* source, void* destination, size_t length) {
  if (length != 0) std::memmove(destination, source, length);
}

// The MT19937 generator: seeding by one number and by an array of words,
// regeneration of the 624-word state, and the output forms of a tempered word.
#include "mt19937.hpp"

namespace vx {

// Unseeded: the first draw regenerates the state, which seeds it with 5489.
MtState mt = {{0}, 1, 0, mt.state};

namespace {

constexpr uint32_t upper_mask = 0x80000000u;
constexpr uint32_t lower_mask = 0x7fffffffu;
constexpr uint32_t matrix_a = 0x9908b0dfu;

// The upper bit of u joined to the lower 31 bits of v, shifted and twisted
// by the matrix constant when v is odd.
inline uint32_t twist(uint32_t u, uint32_t v) {
  uint32_t y = (u & upper_mask) | (v & lower_mask);
  return (y >> 1) ^ ((v & 1u) ? matrix_a : 0u);
}

} // namespace
} // namespace vx

using vx::mt;
using vx::mt_m;
using vx::mt_n;

extern "C" {

void mt19937_srand(uint32_t seed) {
  uint32_t *s = mt.state;
  s[0] = seed;
  for (int j = 1; j < mt_n; j++) s[j] = 1812433253u * (s[j - 1] ^ (s[j - 1] >> 30)) + uint32_t(j);
  mt.left = 1;
  mt.initf = 1;
}

void mt19937_srand_by_array(const uint32_t *key, unsigned length) {
  uint32_t *s = mt.state;
  mt19937_srand(19650218u);
  int i = 1;
  unsigned j = 0;
  for (unsigned k = length > unsigned(mt_n) ? length : unsigned(mt_n); k; k--) {
    // An empty key has no word to add: it contributes zeros.
    uint32_t word = length ? key[j] : 0u;
    s[i] = (s[i] ^ ((s[i - 1] ^ (s[i - 1] >> 30)) * 1664525u)) + word + j;
    i++;
    j++;
    if (i >= mt_n) {
      s[0] = s[mt_n - 1];
      i = 1;
    }
    if (j >= length) j = 0;
  }
  for (int k = mt_n - 1; k; k--) {
    s[i] = (s[i] ^ ((s[i - 1] ^ (s[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
    i++;
    if (i >= mt_n) {
      s[0] = s[mt_n - 1];
      i = 1;
    }
  }
  s[0] = 0x80000000u; // a non-zero initial state is assured
  mt.left = 1;
  mt.initf = 1;
}

void mt19937_next_state(void) {
  if (mt.initf == 0) mt19937_srand(5489u);
  uint32_t *p = mt.state;
  mt.left = mt_n;
  mt.next = p;
  int j;
  for (j = 0; j < mt_n - mt_m; j++, p++) *p = p[mt_m] ^ vx::twist(p[0], p[1]);
  for (j = 0; j < mt_m - 1; j++, p++) *p = p[mt_m - mt_n] ^ vx::twist(p[0], p[1]);
  *p = p[mt_m - mt_n] ^ vx::twist(p[0], mt.state[0]);
}

uint32_t mt19937_rand_int32(void) { return vx::mt_draw(); }
int mt19937_rand_int31(void) { return int(vx::mt_draw() >> 1); }
double mt19937_rand_real1(void) { return double(vx::mt_draw()) * (1.0 / 4294967295.0); }
double mt19937_rand_real2(void) { return vx::mt_real2(); }
double mt19937_rand_real3(void) { return vx::mt_real3(); }

double mt19937_rand_res53(void) {
  uint32_t a = vx::mt_draw() >> 5;
  uint32_t b = vx::mt_draw() >> 6;
  return (double(a) * 67108864.0 + double(b)) * (1.0 / 9007199254740992.0);
}

double mt19937_rand(void) { return vx::mt_real2(); }

} // extern "C"

// The process-wide Mersenne Twister state and its inline 32-bit draw, shared by
// the generator's public functions and the variates so the hot path of every
// draw is inlined. Never installed.
#ifndef VEXARO_RANDOM_MT19937_HPP
#define VEXARO_RANDOM_MT19937_HPP

#include <cstdint>

#include "random.h"

namespace vx {

constexpr int mt_n = 624; // state words
constexpr int mt_m = 397; // middle distance of the recurrence

struct MtState {
  uint32_t state[mt_n];
  int left;       // outputs remaining before the state is regenerated
  int initf;      // 1 once the state has been seeded
  uint32_t *next; // next state word to temper
};

extern MtState mt;

// The next tempered 32-bit output.
inline uint32_t mt_draw() {
  if (--mt.left == 0) mt19937_next_state();
  uint32_t y = *mt.next++;
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

// The uniform forms of one 32-bit output.
inline double mt_real2() { return double(mt_draw()) * (1.0 / 4294967296.0); }
inline double mt_real3() { return (double(mt_draw()) + 0.5) * (1.0 / 4294967296.0); }

} // namespace vx

#endif // VEXARO_RANDOM_MT19937_HPP

// The ziggurat tables of the normal variate: 256 layers of equal area, built
// once from the tail start and the layer area. Never installed.
#ifndef VEXARO_RANDOM_ZIGGURAT_HPP
#define VEXARO_RANDOM_ZIGGURAT_HPP

#include <cstdint>

namespace vx {

constexpr double zig_r = 3.6554204190269;   // start of the tail
constexpr double zig_v = 0.004928760963486; // area of every layer

// Layer i >= 1 is the rectangle of width x_i between the heights f(x_i) and
// f(x_(i-1)) (1 for the top layer); layer 0 is the base of width x_0, its
// part beyond r standing for the tail.
struct ZigTables {
  uint64_t kn[256]; // edge ratios x_i / x_(i+1) (r / x_0 for the base) times 2^32, all below 2^32
  // The bound below which a 32-bit draw falls in the part of its layer lying
  // wholly under the curve: r / x_0 for the base, x_(i-1) / x_i for i >= 2
  // (that is kn[i-1]), 0 for the top layer, which has no such part.
  uint64_t quick[256];
  // The bound below which a base-layer draw beyond r stands for the tail:
  // the base rectangle of area v is wider than its part under the curve plus
  // the tail's area, and draws past this bound fall in the excess.
  uint64_t tail_end;
  double fn[256]; // exp(-x^2/2) at each layer's right edge
  double wn[256]; // each layer's right edge over 2^32
};

// The tables, built on first use and read-only afterwards.
const ZigTables &zig_tables();

} // namespace vx

#endif // VEXARO_RANDOM_ZIGGURAT_HPP

// Construction of the ziggurat tables: the layer edges are found from the
// widest layer inward, each layer's edge from the next wider one, so that every
// layer has the same area; the base is the rectangle of that area at height
// f(r), whose part beyond r stands for the tail as far as the tail's own area
// reaches.
#include "ziggurat.hpp"

#include <cmath>

namespace vx {
namespace {

double density(double x) { return std::exp(-x * x / 2.0); }

ZigTables build() {
  const double m = 4294967296.0;
  double x[256];
  x[255] = zig_r;
  for (int i = 254; i >= 1; i--) x[i] = std::sqrt(-2.0 * std::log(zig_v / x[i + 1] + density(x[i + 1])));
  x[0] = zig_v / density(zig_r);

  ZigTables t;
  for (int i = 0; i < 256; i++) t.wn[i] = x[i] / m;
  t.fn[0] = 1.0;
  for (int i = 1; i < 256; i++) t.fn[i] = density(x[i]);
  t.kn[0] = uint64_t(std::floor(zig_r / x[0] * m));
  for (int i = 1; i <= 254; i++) t.kn[i] = uint64_t(std::floor(x[i] / x[i + 1] * m));
  t.kn[255] = 0;
  t.quick[0] = t.kn[0];
  t.quick[1] = 0;
  for (int i = 2; i < 256; i++) t.quick[i] = t.kn[i - 1];
  // The tail's area, integral of f from r to infinity, laid out as a
  // rectangle of height f(r) beyond r.
  double tail = std::sqrt(std::acos(-1.0) / 2.0) * std::erfc(zig_r / std::sqrt(2.0));
  t.tail_end = uint64_t(std::floor((zig_r + tail / density(zig_r)) / x[0] * m));
  return t;
}

} // namespace

const ZigTables &zig_tables() {
  static const ZigTables tables = build();
  return tables;
}

} // namespace vx

// Helpers every test of vectors shares: a vector of any kind made from a
// list of elements, an owner that releases it with its kind's delete
// function, and comparison bit for bit (so -0 differs from 0, and a NaN
// matches a NaN).
#ifndef VEXARO_TESTS_VECTORS_HPP
#define VEXARO_TESTS_VECTORS_HPP

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "toolkit/vec.h"

namespace vectors {

inline void drop(vec v) { vec_delete(v); }
inline void drop(ivec v) { ivec_delete(v); }
inline void drop(bvec v) { bvec_delete(v); }
inline void drop(cvec v) { cvec_delete(v); }

// A vector owned by the test, released when it goes out of scope; it passes
// for the plain handle wherever one is expected.
template <class T> class Owned {
 public:
  explicit Owned(T *p) : p_(p) {}
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned() { drop(p_); }
  operator T *() const { return p_; }
  T *get() const { return p_; }

 private:
  T *p_;
};

// A new vector of the kind of T holding xs, its length and room xs.size().
template <class T> T *make(const std::vector<T> &xs) {
  T *v = static_cast<T *>(__Vec_new(sizeof(T), int(xs.size())));
  if (!xs.empty()) std::memcpy(v, xs.data(), xs.size() * sizeof(T));
  return v;
}
inline vec mk(const std::vector<double> &xs) { return make(xs); }
inline ivec mki(const std::vector<int> &xs) { return make(xs); }
inline bvec mkb(const std::vector<byte> &xs) { return make(xs); }
inline cvec mkc(const std::vector<cplx> &xs) { return make(xs); }

// The elements in use, read through the header in front of element 0.
inline int len(const void *v) { return static_cast<const vec_header *>(v)[-1].length; }
template <class T> std::vector<T> items(const T *v) {
  int n = len(v);
  return n > 0 ? std::vector<T>(v, v + n) : std::vector<T>();
}

inline uint64_t bits(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
// Element by element: equal vectors of bits are equal down to the NaN payload.
inline std::vector<uint64_t> bits(const std::vector<double> &xs) {
  std::vector<uint64_t> r;
  for (double x : xs) r.push_back(bits(x));
  return r;
}
inline std::vector<uint64_t> bits(const double *v) { return bits(items(v)); }

// Equal bit for bit, any NaN matching any NaN.
inline bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return bits(a) == bits(b);
}
inline bool same(int a, int b) { return a == b; }
inline bool same(byte a, byte b) { return a == b; }
inline bool same(cplx a, cplx b) { return same(a.r, b.r) && same(a.i, b.i); }

// An element as a failure message shows it, doubles to the last bit.
inline std::string show(double x) {
  std::ostringstream o;
  o.precision(17);
  o << x;
  return o.str();
}
inline std::string show(int x) { return std::to_string(x); }
inline std::string show(byte x) { return std::to_string(int(x)); }
inline std::string show(cplx z) {
  std::ostringstream o;
  o.precision(17);
  o << "(" << z.r << ", " << z.i << ")";
  return o.str();
}

// The length, then every element by same().
template <class T> void expect_elems(const T *v, const std::vector<T> &want) {
  ASSERT_EQ(len(v), int(want.size()));
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_TRUE(same(v[i], want[i])) << "at " << i << ": " << show(v[i]) << " want " << show(want[i]);
}

} // namespace vectors

#endif // VEXARO_TESTS_VECTORS_HPP

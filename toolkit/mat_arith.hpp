// Internal templates of matrix arithmetic: scalar and element-by-element
// operations, matrix products and matrix-vector products, each written once
// over the element type with the kind's operators passed in. Never installed.
#ifndef VEXARO_MAT_ARITH_HPP
#define VEXARO_MAT_ARITH_HPP

#include "elem_ops.hpp"

namespace vx {

// Every element of the h x w matrix becomes f(element), row-major.
template <class T, class F> void map_all(T **m, F f) {
  int h = height(m), w = width(m);
  for (int i = 0; i < h; i++) {
    T *row = m[i];
    for (int j = 0; j < w; j++) row[j] = f(row[j]);
  }
}

// Every element becomes op(element, x).
template <class T, class Op> void scalar_all(T **m, T x, Op op) {
  map_all(m, [&](T e) { return op(e, x); });
}

// Element c of every row 0..h-1 becomes op(element, x); c may be `end`.
template <class T, class Op> void scalar_col(T **m, int c, T x, Op op) {
  int h = height(m);
  c = resolve(c, width(m));
  for (int i = 0; i < h; i++) m[i][c] = op(m[i][c], x);
}

// a(i, j) becomes op(a(i, j), b(i, j)) over a's height and width.
template <class T, class Op> void zip_all(T **a, T *const *b, Op op) {
  int h = height(a), w = width(a);
  for (int i = 0; i < h; i++) {
    T *ra = a[i];
    const T *rb = b[i];
    for (int j = 0; j < w; j++) ra[j] = op(ra[j], rb[j]);
  }
}

// f(row) for every row 0..h-1 in order; each row's own length governs
// whatever f does with it.
template <class T, class F> T **each_row(T **m, F f) {
  int h = height(m);
  for (int i = 0; i < h; i++) f(m[i]);
  return m;
}

// A clone of a, then a(i, j) = op(a(i, j), b(i, j)) on the clone.
template <class T, class Op> T **new_zip(T *const *a, T *const *b, Op op) {
  T **r = mat_clone(a);
  zip_all(r, b, op);
  return r;
}

// One row of a product: dst[j] = add(dst[j], mul(s, src[j])) for j < n. The
// elements are independent, so the loop may run several of them at once; each
// one still receives its terms one at a time in the caller's order.
template <class T, class Add, class Mul>
inline void axpy_row(T *__restrict dst, T s, const T *__restrict src, int n, Add add, Mul mul) {
  for (int j = 0; j < n; j++) dst[j] = add(dst[j], mul(s, src[j]));
}

// Four terms into two product rows at once: dst0[j] receives s0[0].src[0][j]
// to s0[3].src[3][j] one after the other, dst1[j] likewise with s1, so every
// element gets its terms in that order while it stays in a register, and each
// row of b is read once for both rows of c.
template <class T, class Add, class Mul> inline void axpy4x2_row(T *__restrict dst0, T *__restrict dst1, const T *s0,
                                                                 const T *s1, T *const *src, int j0, int n, Add add,
                                                                 Mul mul) {
  const T *__restrict b0 = src[0] + j0, *__restrict b1 = src[1] + j0;
  const T *__restrict b2 = src[2] + j0, *__restrict b3 = src[3] + j0;
  T x0 = s0[0], x1 = s0[1], x2 = s0[2], x3 = s0[3];
  T y0 = s1[0], y1 = s1[1], y2 = s1[2], y3 = s1[3];
  for (int j = 0; j < n; j++) {
    T e0 = b0[j], e1 = b1[j], e2 = b2[j], e3 = b3[j];
    dst0[j] = add(add(add(add(dst0[j], mul(x0, e0)), mul(x1, e1)), mul(x2, e2)), mul(x3, e3));
    dst1[j] = add(add(add(add(dst1[j], mul(y0, e0)), mul(y1, e1)), mul(y2, e2)), mul(y3, e3));
  }
}

// c = a.b after zeroing c: c(i, j) receives a(i, k).b(k, j) for k = 0, 1, ...
// in that order. For speed the loop walks rows of b and c (k outside j), in
// blocks of columns and of k that stay in cache, two rows of c and four
// values of k at a time; the blocks of k run in increasing order, so every
// single element still receives its terms one by one in increasing k.
template <class T, class Add, class Mul> void mul_into(T **c, T *const *a, T *const *b, Add add, Mul mul) {
  mat_set(c, from_int<T>(0));
  int n = height(a), p = width(b), q = width(a);
  const int jb = int(4096 / sizeof(T)), kb = 64;
  for (int j0 = 0; j0 < p; j0 += jb) {
    int jn = p - j0 < jb ? p - j0 : jb;
    for (int k0 = 0; k0 < q; k0 += kb) {
      int k1 = q - k0 < kb ? q : k0 + kb;
      int i = 0;
      for (; i + 2 <= n; i += 2) {
        const T *a0 = a[i], *a1 = a[i + 1];
        T *c0 = c[i] + j0, *c1 = c[i + 1] + j0;
        int k = k0;
        for (; k + 4 <= k1; k += 4) axpy4x2_row(c0, c1, a0 + k, a1 + k, b + k, j0, jn, add, mul);
        for (; k < k1; k++) {
          axpy_row(c0, a0[k], b[k] + j0, jn, add, mul);
          axpy_row(c1, a1[k], b[k] + j0, jn, add, mul);
        }
      }
      for (; i < n; i++)
        for (int k = k0; k < k1; k++) axpy_row(c[i] + j0, a[i][k], b[k] + j0, jn, add, mul);
    }
  }
}

// c = a'.b after zeroing c: c(i, j) receives a(k, i).b(k, j) in increasing k
// (k is the outer loop here, which keeps that order for every element).
template <class T, class Add, class Mul> void mul_tl_into(T **c, T *const *a, T *const *b, Add add, Mul mul) {
  mat_set(c, from_int<T>(0));
  int n = width(a), p = width(b), q = height(a);
  for (int k = 0; k < q; k++) {
    const T *ak = a[k];
    for (int i = 0; i < n; i++) axpy_row(c[i], ak[i], b[k], p, add, mul);
  }
}

// c = a.b' after zeroing c: c(i, j) receives a(i, k).b(j, k) in increasing k.
template <class T, class Add, class Mul> void mul_tr_into(T **c, T *const *a, T *const *b, Add add, Mul mul) {
  mat_set(c, from_int<T>(0));
  int n = height(a), p = height(b), q = width(a);
  for (int i = 0; i < n; i++) {
    const T *ai = a[i];
    T *ci = c[i];
    for (int j = 0; j < p; j++) {
      const T *bj = b[j];
      T s = ci[j];
      for (int k = 0; k < q; k++) s = add(s, mul(ai[k], bj[k]));
      ci[j] = s;
    }
  }
}

// c = a'.b' after zeroing c: c(i, j) receives a(k, i).b(j, k) in increasing k.
template <class T, class Add, class Mul> void mul_tlr_into(T **c, T *const *a, T *const *b, Add add, Mul mul) {
  mat_set(c, from_int<T>(0));
  int n = width(a), p = height(b), q = height(a);
  for (int i = 0; i < n; i++) {
    T *ci = c[i];
    for (int j = 0; j < p; j++) {
      const T *bj = b[j];
      T s = ci[j];
      for (int k = 0; k < q; k++) s = add(s, mul(a[k][i], bj[k]));
      ci[j] = s;
    }
  }
}

// A new height(a) x width(b) zero matrix receiving a.b.
template <class T, class Add, class Mul> T **new_mul(T *const *a, T *const *b, Add add, Mul mul) {
  T **c = new_mat<T>(height(a), width(b));
  mul_into(c, a, b, add, mul);
  return c;
}

// Matrix times vector: a new vector r of length h with r[i] = sum over j < w
// of term(a(i, j), v[j]), accumulated from zero in increasing j.
template <class R, class A, class V, class Term, class Add>
R *mat_times_vec(A *const *a, const V *v, Term term, Add add) {
  int h = height(a), w = width(a);
  R *r = new_vec<R>(h);
  for (int i = 0; i < h; i++) {
    const A *ai = a[i];
    R s = from_int<R>(0);
    for (int j = 0; j < w; j++) s = add(s, term(ai[j], v[j]));
    r[i] = s;
  }
  return r;
}

// Vector times matrix: a new vector r of length w with r[j] = sum over i < h
// of v[i].a(i, j), from zero, with i in the outer loop.
template <class T, class Add, class Mul> T *vec_times_mat(const T *v, T *const *a, Add add, Mul mul) {
  int h = height(a), w = width(a);
  T *r = new_set(from_int<T>(0), w);
  for (int i = 0; i < h; i++) axpy_row(r, v[i], a[i], w, add, mul);
  return r;
}

} // namespace vx

#endif // VEXARO_MAT_ARITH_HPP

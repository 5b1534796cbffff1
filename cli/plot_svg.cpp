// The --plot picture as one self-contained SVG file (no scripts, no outside
// references): the histogram's bars, the fitted Gaussian over them, the range
// the last test iteration accepted shaded, every outlier marked on the value
// axis, axes with 1-2-5 ticks whose labels follow the data's units, and a
// legend with the fitted parameters and the correlation coefficient.
//
// The value axis spans the histogram, the outliers and the accepted range (the
// latter cut at one data span beyond the data), so no outlier falls outside.
// The count axis follows the counts, not the curve: a fit without a finite
// minimum cannot squash the bars, its curve is clamped to the plot area.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/picture_file.hpp"
#include "cli/plot.hpp"
#include "toolkit/core.hpp"

namespace {

constexpr double largest_double = 1.7976931348623157e308;

// Page and plot area, in pixels. The plot area ends at plot_right unless the
// legend needs the room; it keeps at least half the page's usual width, and
// the page widens when the legend needs more.
constexpr double page_width = 960, page_height = 540;
constexpr double plot_left = 90, plot_right = 690, plot_top = 60, plot_bottom = 460;
constexpr double least_plot_width = page_width / 2;
constexpr double legend_gap = 22, legend_indent = 22, page_margin = 12;
constexpr double digit_width = 7.2; // of a 12 px sans-serif label, a little generous
constexpr int listed_outliers = 8;  // outliers listed one by one in the legend
constexpr int marked_columns = 8;   // outliers in more pixel columns than this make a rug of ticks
constexpr double rug_tick = 12;     // a rug tick's length

// The width of a legend text of 13 px, a little generous: the advance widths
// of DejaVu Sans (the first font asked for; the fallbacks are narrower)
// rounded up by classes of characters, any other character a whole em.
double legend_text_width(const std::string &text) {
  double em = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = c;
    if (len > 1 && i + len <= text.size()) {
      cp = c & (0x7F >> len);
      for (size_t k = 1; k < len; k++) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (cp < 0x80 && std::strchr(" .,:;'()[]ijlftr|!-/", int(cp))) em += 0.42;
    else if (cp == 'm' || cp == 'w' || cp == 'M' || cp == 'W') em += 1.0;
    else if (cp >= 'A' && cp <= 'Z') em += 0.8;
    else if (cp == '=' || cp == '+' || cp == '<' || cp == '>' || cp == 0xB1 || cp == 0x2212) em += 0.84;
    else if (cp < 0x80) em += 0.64;
    else if (cp == 0xB7 || cp == 0xB2) em += 0.42; // the fit's middle dot and square
    else em += 1.0;
    i += len;
  }
  return em * 13;
}

bool is_finite(double v) { return std::fabs(v) <= largest_double; }

void add(std::string &s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string &s, const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) s.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// A number printed by printf with its exponent written short: 1e+06 as 1e6,
// 2.5e-07 as 2.5e-7.
std::string short_exponent(const std::string &printed) {
  std::string s = printed;
  size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    bool neg = exp[0] == '-';
    size_t d = exp.find_first_not_of("+-0");
    s = mant + "e" + (neg ? "-" : "") + (d == std::string::npos ? "0" : exp.substr(d));
  }
  return s;
}

// %.*g with the exponent written short.
std::string number(double v, int precision) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", precision, v + 0.0); // + 0.0: no "-0"
  return short_exponent(buf);
}

// The text made fit for XML: well-formed UTF-8 with every invalid byte, control
// character and non-character replaced by U+FFFD, markup characters escaped;
// at most limit characters, the front cut off (a path's end names the file).
std::string xml_text(const char *raw, size_t limit) {
  std::vector<uint32_t> cps;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(raw ? raw : "");
  while (*p) {
    uint32_t c = *p, need = 0, min = 0;
    if (c < 0x80) need = 0;
    else if ((c & 0xE0) == 0xC0) need = 1, c &= 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) need = 2, c &= 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) need = 3, c &= 0x07, min = 0x10000;
    else need = 99;
    size_t used = 1;
    bool ok = need != 99;
    for (uint32_t i = 0; ok && i < need; i++) {
      if ((p[used] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[used++] & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (ok && ((c < 0x20 && c != '\t') || c == 0x7F || c == 0xFFFE || c == 0xFFFF)) ok = false;
    // A broken sequence is one replacement, up to the byte that broke it.
    cps.push_back(ok ? c : 0xFFFD);
    p += used;
  }
  size_t first = 0;
  if (cps.size() > limit) {
    first = cps.size() - (limit - 1);
    cps[--first] = 0x2026; // an ellipsis in front of what is kept
  }
  std::string s;
  for (size_t i = first; i < cps.size(); i++) {
    uint32_t c = cps[i];
    switch (c) {
    case '&': s += "&amp;"; continue;
    case '<': s += "&lt;"; continue;
    case '>': s += "&gt;"; continue;
    case '"': s += "&quot;"; continue;
    case '\'': s += "&apos;"; continue;
    default: break;
    }
    if (c < 0x80) s += char(c);
    else if (c < 0x800) s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 0x3F));
    else if (c < 0x10000)
      s += char(0xE0 | (c >> 12)), s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
    else
      s += char(0xF0 | (c >> 18)), s += char(0x80 | ((c >> 12) & 0x3F)), s += char(0x80 | ((c >> 6) & 0x3F)),
          s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// An axis from lo to hi (lo < hi, both finite) onto the pixels from p0 to p1.
// Positions are worked out from halves, so a span beyond the double range
// still maps.
struct Axis {
  double lo, hi, p0, p1;
  double at(double v) const {
    double t = (v / 2 - lo / 2) / (hi / 2 - lo / 2);
    if (t < -1) t = -1;
    if (t > 2) t = 2;
    return p0 + t * (p1 - p0);
  }
};

struct Ticks {
  std::vector<double> at;
  std::vector<std::string> label;
};

// The labels of ticks step apart: in fixed notation with the step's decimals
// when that stays short (0.5, 150, 999998), else in %g notation with the
// fewest significant digits that keep them apart (2.5e-7, 1.0000004e6).
std::vector<std::string> tick_labels(const std::vector<double> &at, double step) {
  const int step_exp = int(std::floor(std::log10(step) + 1e-9));
  double largest = 0;
  for (double t : at) largest = std::fabs(t) > largest ? std::fabs(t) : largest;
  const int top_exp = largest > 0 ? int(std::floor(std::log10(largest) + 1e-9)) : step_exp;
  const int decimals = step_exp < 0 ? -step_exp : 0;
  const int fixed_len = (top_exp > 0 ? top_exp + 1 : 1) + (decimals > 0 ? decimals + 1 : 0);
  auto distinct = [](const std::vector<std::string> &l) {
    for (size_t i = 1; i < l.size(); i++)
      if (l[i] == l[i - 1]) return false;
    return true;
  };
  std::vector<std::string> out;
  if (fixed_len <= 8 && decimals <= 6) {
    for (double t : at) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", decimals, t + 0.0);
      out.push_back(std::strcmp(buf, "-0") == 0 ? "0" : buf);
    }
    if (distinct(out)) return out;
  }
  int precision = top_exp - step_exp + 1;
  precision = precision < 1 ? 1 : precision > 17 ? 17 : precision;
  for (;; precision++) {
    out.clear();
    for (double t : at) out.push_back(number(t, precision));
    if (distinct(out) || precision >= 17) return out;
  }
}

// Ticks at the multiples of a 1-2-5 step in [lo, hi], at most about max_ticks
// of them; a step of at least min_step.
Ticks nice_ticks(double lo, double hi, int max_ticks, double min_step) {
  Ticks t;
  double raw = (hi / 2 - lo / 2) / max_ticks * 2;
  if (raw < min_step) raw = min_step;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 0;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw * (1 - 1e-12)) {
      step = m * mag;
      break;
    }
  if (step > 0 && is_finite(step)) {
    double k0 = std::ceil(lo / step), k1 = std::floor(hi / step);
    for (double k = k0; k <= k1 && t.at.size() < 64; k++) {
      double v = k * step + 0.0;
      if (t.at.empty() || v > t.at.back()) t.at.push_back(v);
    }
  }
  if (t.at.size() < 2) { // a span of a few units in the last place: its ends
    t.at = {lo, hi};
    step = hi - lo;
  }
  t.label = tick_labels(t.at, step > 0 ? step : std::fabs(hi));
  return t;
}

// The densest ticks whose labels fit side by side along length pixels.
Ticks axis_ticks(double lo, double hi, double length, double min_step) {
  Ticks best;
  for (int n = 10; n >= 2; n--) {
    best = nice_ticks(lo, hi, n, min_step);
    size_t widest = 0;
    for (const std::string &l : best.label) widest = l.size() > widest ? l.size() : widest;
    if (double(best.at.size()) * (double(widest) * digit_width + 14) <= length) break;
  }
  return best;
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Plot {
  const PlotInput *in;
  int reached = 0;
  double h = 0;
  double data_lo = 0, data_hi = 0; // the histogram's range
  Axis x{}, y{};
  double max_count = 0;
  int digits = 6; // of a value in the legend: a ten-thousandth of the axis shows
  double right = plot_right, legend_x = plot_right + legend_gap, width = page_width;
  enum class Marker { none, bars, curve, accepted, outliers };
  struct LegendLine {
    double gap;    // extra room above the line
    Marker marker; // drawn beside the line
    std::string text;
  };
  std::vector<LegendLine> legend_lines;
  std::string svg;

  double edge(int k) const { return in->hist[k][0]; }
  double count(int k) const { return in->hist[k][1]; }
  bool has_hist() const { return reached > 0; }
  bool has_accept() const {
    return is_finite(in->accept_lo) && is_finite(in->accept_hi) && in->accept_lo <= in->accept_hi;
  }
  bool has_curve() const {
    const double *p = in->fit->p;
    return has_hist() && is_finite(p[0]) && is_finite(p[1]) && is_finite(p[2]) && is_finite(p[3]) && p[3] != 0;
  }
  double model(double v) const {
    const double *p = in->fit->p;
    double d = v - p[2];
    return p[0] + p[1] * std::exp(-(d * d) / (2 * p[3] * p[3]));
  }

  void domain();
  void legend_texts();
  void layout();
  void axes();
  void accepted();
  void bars();
  void curve();
  void outliers();
  void legend();
};

void Plot::domain() {
  reached = in->fit->reached;
  if (reached < 0) reached = 0;
  if (reached > mat_height(in->hist)) reached = mat_height(in->hist);
  h = in->fit->h;
  if (!(h > 0 && is_finite(h))) reached = 0;
  bool any = false;
  double lo = 0, hi = 0;
  auto take = [&](double v) {
    if (!is_finite(v)) return;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  };
  if (has_hist()) {
    data_lo = edge(0);
    data_hi = edge(reached - 1) + h;
    if (!is_finite(data_hi)) data_hi = largest_double;
    take(data_lo);
    take(data_hi);
    for (int k = 0; k < reached; k++) max_count = count(k) > max_count ? count(k) : max_count;
  }
  for (int i = 0; i < in->n_outliers; i++) take(in->outlier_values[i]);
  if (has_accept()) {
    double a = in->accept_lo, b = in->accept_hi;
    if (any) { // at most 3/8 of the data's span each side, so that the data keep half the axis with its padding
      double span = hi / 2 - lo / 2;
      a = clamp(a, lo - 0.75 * span, hi);
      b = clamp(b, lo, hi + 0.75 * span);
    }
    take(a);
    take(b);
  }
  if (!any) lo = 0, hi = 1;
  if (lo == hi) { // one value: 5% of it each side
    double side = lo == 0 ? 1 : std::fabs(lo) * 0.05;
    lo -= side, hi += side;
  }
  // A span too narrow to tell its ticks apart is widened about its middle.
  double mid = lo / 2 + hi / 2, least = std::fmax(std::fabs(lo), std::fabs(hi)) * 1e-9;
  if (hi / 2 - lo / 2 < least / 2) lo = mid - least / 2, hi = mid + least / 2;
  double pad = (hi / 2 - lo / 2) * 0.06;
  lo = is_finite(lo - pad) ? lo - pad : -largest_double;
  hi = is_finite(hi + pad) ? hi + pad : largest_double;
  x = Axis{lo, hi, plot_left, right};
  double largest = std::fmax(std::fabs(lo), std::fabs(hi)), resolution = (hi / 2 - lo / 2) * 2e-4;
  if (largest > 0 && resolution > 0) {
    double d = std::floor(std::log10(largest)) - std::floor(std::log10(resolution)) + 1;
    digits = d < 6 ? 6 : d > 17 ? 17 : int(d);
  }

  double top = max_count > 0 ? max_count : 1;
  if (has_curve()) { // room for the curve's peak when it is near the bars
    double peak = model(clamp(in->fit->p[2], data_lo, data_hi));
    if (is_finite(peak) && peak > top) top = peak < 1.25 * top ? peak : 1.25 * top;
  }
  y = Axis{0, top * 1.05, plot_bottom, plot_top};
}

void Plot::axes() {
  Ticks xt = axis_ticks(x.lo, x.hi, right - plot_left, 0);
  svg += "<g class=\"x-ticks\" font-size=\"12\" text-anchor=\"middle\" fill=\"#333\">\n";
  for (size_t i = 0; i < xt.at.size(); i++) {
    double px = x.at(xt.at[i]);
    add(svg, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#333\"/>", px, plot_bottom, px,
        plot_bottom + 6);
    add(svg, "<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", px, plot_bottom + 21, xt.label[i].c_str());
  }
  svg += "</g>\n";
  Ticks yt = nice_ticks(y.lo, y.hi, 6, 1); // counts: whole steps
  svg += "<g class=\"y-ticks\" font-size=\"12\" text-anchor=\"end\" fill=\"#333\">\n";
  for (size_t i = 0; i < yt.at.size(); i++) {
    double py = y.at(yt.at[i]);
    add(svg, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#e4e4e4\"/>", plot_left, py, right, py);
    add(svg, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#333\"/>", plot_left - 6, py, plot_left,
        py);
    add(svg, "<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", plot_left - 9, py + 4, yt.label[i].c_str());
  }
  svg += "</g>\n";
  add(svg, "<text x=\"%.2f\" y=\"%.2f\" font-size=\"13\" text-anchor=\"middle\">value</text>\n",
      (plot_left + right) / 2, plot_bottom + 48);
  add(svg,
      "<text x=\"%.2f\" y=\"%.2f\" font-size=\"13\" text-anchor=\"middle\" transform=\"rotate(-90 %.2f %.2f)\">"
      "count</text>\n",
      22.0, (plot_top + plot_bottom) / 2, 22.0, (plot_top + plot_bottom) / 2);
}

void Plot::accepted() {
  if (!has_accept()) return;
  double a = clamp(x.at(in->accept_lo), plot_left, right), b = clamp(x.at(in->accept_hi), plot_left, right);
  add(svg,
      "<rect class=\"accepted\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"#2ca02c\" "
      "fill-opacity=\"0.13\"/>\n",
      a, plot_top, b - a, plot_bottom - plot_top);
  for (double v : {in->accept_lo, in->accept_hi}) {
    double px = x.at(v);
    if (px >= plot_left && px <= right)
      add(svg, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#2ca02c\" stroke-dasharray=\"5 3\"/>\n",
          px, plot_top, px, plot_bottom);
  }
}

void Plot::bars() {
  if (!has_hist()) {
    add(svg,
        "<text x=\"%.2f\" y=\"%.2f\" font-size=\"14\" text-anchor=\"middle\" fill=\"#666\">"
        "no histogram: the finite values span no range</text>\n",
        (plot_left + right) / 2, (plot_top + plot_bottom) / 2);
    return;
  }
  svg += "<path class=\"bars\" fill=\"#7fa7cf\" stroke=\"#5b87b3\" stroke-width=\"0.3\" d=\"";
  for (int k = 0; k < reached; k++) {
    double c = count(k);
    if (!(c > 0)) continue;
    double x0 = x.at(edge(k)), x1 = x.at(k + 1 < reached ? edge(k + 1) : edge(k) + h);
    double y1 = clamp(y.at(c), plot_top, plot_bottom);
    add(svg, "M%.2f %.2fV%.2fH%.2fV%.2fZ", x0, plot_bottom, y1, x1, plot_bottom);
  }
  svg += "\"/>\n";
}

void Plot::curve() {
  if (!has_curve()) return;
  // Two samples a pixel over the histogram's range, and the centre itself so
  // that a peak narrower than a pixel still shows.
  const double a = x.at(data_lo), b = x.at(data_hi);
  const int n = int((b - a) * 2) + 1;
  const double centre = in->fit->p[2];
  bool centre_done = !(centre > data_lo && centre < data_hi);
  std::string pts;
  int npts = 0;
  auto point = [&](double v) {
    double c = model(v);
    if (std::isnan(c)) return;
    add(pts, "%.2f,%.2f ", x.at(v), clamp(y.at(c), plot_top, plot_bottom));
    npts++;
  };
  for (int i = 0; i <= n; i++) {
    double v = i == n ? data_hi : data_lo + (data_hi / 2 - data_lo / 2) * (2.0 * i / n);
    if (!centre_done && v >= centre) {
      if (v > centre) point(centre);
      centre_done = true;
    }
    point(v);
  }
  if (npts >= 2)
    svg +=
        "<polyline class=\"curve\" fill=\"none\" stroke=\"#d9731a\" stroke-width=\"2\" stroke-linejoin=\"round\" "
        "points=\"" +
        pts + "\"/>\n";
}

// The columns of the plot area's pixels that hold outliers, in the order of
// their first outliers.
std::vector<double> outlier_columns(const Plot &p) {
  std::vector<bool> marked(size_t(p.right - plot_left) + 2, false);
  std::vector<double> at;
  for (int i = 0; i < p.in->n_outliers; i++) {
    double v = p.in->outlier_values[i];
    if (!is_finite(v)) continue;
    double px = clamp(p.x.at(v), plot_left, p.right);
    size_t col = size_t(std::lround(px - plot_left));
    if (marked[col]) continue;
    marked[col] = true;
    at.push_back(px);
  }
  return at;
}

void Plot::outliers() {
  // One mark a pixel column, however many outliers share it: a few as dotted
  // lines over the plot, many as a rug of short ticks along the value axis,
  // so that they do not hide the histogram.
  const std::vector<double> at = outlier_columns(*this);
  svg += "<g class=\"outliers\" fill=\"#d62728\" stroke=\"#d62728\">\n";
  if (at.size() <= size_t(marked_columns)) {
    for (double px : at)
      add(svg,
          "<line class=\"outlier\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke-opacity=\"0.45\" "
          "stroke-dasharray=\"2 3\"/><path d=\"M%.2f %.2fl-5 -10h10z\" stroke=\"none\"/>\n",
          px, plot_top, px, plot_bottom - 10, px, plot_bottom);
  } else {
    svg += "<path class=\"rug\" fill=\"none\" stroke-width=\"1\" d=\"";
    for (double px : at) add(svg, "M%.2f %.2fv%.0f", px, plot_bottom, -rug_tick);
    svg += "\"/>\n";
  }
  svg += "</g>\n";
}

// A parameter and its error: the error with two significant digits, the
// parameter at least to the error's second digit (and to at least `least`
// significant digits); without the error when there is none to tell.
std::string with_error(double v, double e, int least) {
  if (!is_finite(v) || !is_finite(e) || !(e >= 0)) return number(v, least);
  int precision = least;
  if (e > 0 && v != 0) {
    double d = std::floor(std::log10(std::fabs(v))) - std::floor(std::log10(e)) + 2;
    if (d > precision) precision = d > 17 ? 17 : int(d);
  }
  return number(v, precision) + " \u00b1 " + number(e, 2);
}

// Both ends of a range at one precision that tells them apart: fixed
// decimals down to a hundred-thousandth of the range while that stays
// short, else the same significant digits in exponent notation.
std::string range_text(double a, double b) {
  const double largest = std::fmax(std::fabs(a), std::fabs(b)), span = b - a;
  if (!(span > 0) || !is_finite(span)) return number(a, 6) + " \u2026 " + number(b, 6);
  const double resolution = span * 1e-5;
  const int decimals = resolution >= 1 ? 0 : int(-std::floor(std::log10(resolution)));
  const int whole = largest >= 1 ? int(std::floor(std::log10(largest))) + 1 : 1;
  char lo[64], hi[64];
  if (whole + decimals <= 17 && decimals <= 12) {
    std::snprintf(lo, sizeof lo, "%.*f", decimals, a + 0.0);
    std::snprintf(hi, sizeof hi, "%.*f", decimals, b + 0.0);
    return std::string(lo) + " \u2026 " + hi;
  }
  double d = std::floor(std::log10(largest)) - std::floor(std::log10(resolution)) + 1;
  const int precision = d < 1 ? 1 : d > 17 ? 17 : int(d);
  std::snprintf(lo, sizeof lo, "%.*e", precision - 1, a + 0.0);
  std::snprintf(hi, sizeof hi, "%.*e", precision - 1, b + 0.0);
  return short_exponent(lo) + " \u2026 " + short_exponent(hi);
}

void Plot::legend_texts() {
  const GaussFitReport *f = in->fit;
  Marker marker = Marker::none;
  auto line = [&](double gap, const std::string &text) {
    legend_lines.push_back(LegendLine{gap, marker, text});
    marker = Marker::none;
  };
  marker = Marker::bars;
  if (has_hist()) line(0, "histogram, " + std::to_string(reached) + " bins of " + number(h, 4));
  else line(0, "histogram: none");
  marker = Marker::curve;
  line(0, "fit p0 + p1\u00b7exp(\u2212(x\u2212p2)\u00b2/(2\u00b7p3\u00b2))");
  const char *names[4] = {"p0 (offset)", "p1 (height)", "p2 (centre)", "p3 (width)"};
  for (int i = 0; i < 4; i++)
    line(0, std::string(names[i]) + " = " + with_error(f->p[i], f->errors_scaled[i], i == 2 ? digits : 6));
  line(0, "corrcoef = " + number(f->corrcoef, 6));
  const char *how = f->status == MP_DONE_LIMIT ? "iteration limit" : f->status > 0 ? "converged" : "failed";
  line(0, "fitter status " + std::to_string(f->status) + " (" + how + ")");
  marker = Marker::accepted;
  if (has_accept()) {
    line(8, "accepted by the last test:");
    line(0, range_text(in->accept_lo, in->accept_hi));
  } else {
    line(8, "accepted range: none");
  }
  // A few outliers are listed in ascending order, many by their extremes.
  std::vector<double> few;
  double least = 0, most = 0;
  int count = 0;
  for (int i = 0; i < in->n_outliers; i++) {
    double v = in->outlier_values[i];
    if (!is_finite(v)) continue;
    if (count == 0 || v < least) least = v;
    if (count == 0 || v > most) most = v;
    if (count++ < listed_outliers) few.push_back(v);
  }
  marker = Marker::outliers;
  line(8, "outliers: " + std::to_string(count));
  if (count <= listed_outliers) {
    std::sort(few.begin(), few.end());
    for (double v : few) line(0, number(v, digits));
  } else {
    line(0, "lowest " + number(least, digits));
    line(0, "highest " + number(most, digits));
  }
}

// The plot area's right end and the page's width from the legend's widest
// line: the plot area gives up room down to its least width, then the page
// widens.
void Plot::layout() {
  double widest = 0;
  for (const LegendLine &l : legend_lines) widest = std::fmax(widest, legend_text_width(l.text));
  const double legend = legend_indent + widest;
  right = std::fmin(plot_right, page_width - page_margin - legend - legend_gap);
  if (right < plot_left + least_plot_width) right = plot_left + least_plot_width;
  legend_x = right + legend_gap;
  width = std::fmax(page_width, legend_x + legend + page_margin);
  x.p1 = right;
}

void Plot::legend() {
  // The markers stand beside the first line of their group: the bars, the
  // curve, the accepted range and the outliers.
  const bool rug = outlier_columns(*this).size() > size_t(marked_columns);
  double ly = plot_top + 6;
  svg += "<g class=\"legend\" font-size=\"13\" fill=\"#222\">\n";
  for (size_t i = 0; i < legend_lines.size(); i++) {
    const LegendLine &l = legend_lines[i];
    ly += l.gap;
    switch (l.marker) {
    case Marker::none: break;
    case Marker::bars:
      add(svg, "<rect x=\"%.2f\" y=\"%.2f\" width=\"14\" height=\"10\" fill=\"#7fa7cf\"/>\n", legend_x, ly - 9);
      break;
    case Marker::curve:
      add(svg, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"#d9731a\" stroke-width=\"2\"/>\n",
          legend_x, ly - 4, legend_x + 14, ly - 4);
      break;
    case Marker::accepted:
      add(svg, "<rect x=\"%.2f\" y=\"%.2f\" width=\"14\" height=\"10\" fill=\"#2ca02c\" fill-opacity=\"0.3\"/>\n",
          legend_x, ly - 9);
      break;
    case Marker::outliers:
      if (rug) add(svg, "<path d=\"M%.2f %.2fv%.0f\" stroke=\"#d62728\"/>\n", legend_x + 7, ly + 1, -rug_tick);
      else add(svg, "<path d=\"M%.2f %.2fl-5 -10h10z\" fill=\"#d62728\"/>\n", legend_x + 7, ly + 1);
      break;
    }
    add(svg, "<text x=\"%.2f\" y=\"%.2f\">", legend_x + legend_indent, ly);
    svg += l.text + "</text>\n";
    ly += 19;
  }
  svg += "</g>\n";
}

std::string render(const PlotInput *in) {
  Plot p;
  p.in = in;
  p.domain();
  p.legend_texts();
  p.layout();
  std::string title = xml_text(in->title, 96), full = xml_text(in->title, 4096);
  std::string &s = p.svg;
  add(s,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n",
      p.width, page_height, p.width, page_height);
  s += "<title>" + full + "</title>\n";
  add(s, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", p.width, page_height);
  s += "<text class=\"title\" x=\"";
  add(s, "%.2f\" y=\"%.2f\" font-size=\"16\" font-weight=\"bold\" text-anchor=\"middle\">", p.width / 2, 34.0);
  s += title + "</text>\n";
  p.accepted();
  p.axes();
  p.bars();
  p.curve();
  p.outliers();
  add(s, "<path d=\"M%.2f %.2fV%.2fH%.2f\" fill=\"none\" stroke=\"#333\"/>\n", plot_left, plot_top, plot_bottom,
      p.right);
  p.legend();
  s += "</svg>\n";
  return s;
}

} // namespace

bool write_plot_svg(const char *path, const PlotInput *in) {
  if (!path || !in || !in->hist || !in->fit || in->n_outliers < 0 || (in->n_outliers > 0 && !in->outlier_values)) {
    errno = EINVAL;
    return false;
  }
  std::string svg;
  try {
    svg = render(in);
  } catch (const std::bad_alloc &) {
    vx::out_of_memory(": cannot allocate the picture of --plot %s\n", path);
  }
  PictureFile file;
  if (!file.open(path)) return false;
  if (std::fwrite(svg.data(), 1, svg.size(), file.stream()) != svg.size()) {
    int err = errno;
    file.abandon();
    errno = err ? err : EIO;
    return false;
  }
  return file.commit();
}

// The --plot picture: a well-formed, self-contained SVG whose value axis has
// distinct 1-2-5 tick labels at any scale, whose title is escaped, whose
// outliers are all marked (a few by lines, many by a rug of ticks), whose
// legend gives each parameter with its scaled error and the accepted range's
// ends at one precision without being cut off, whose histogram keeps half the
// plot's width, and which stays sound for fits that mean nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "cli/plot.hpp"

namespace {

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();
// The plot area's pixels.
constexpr double plot_left = 90, plot_right = 690, plot_top = 60, plot_bottom = 460;

std::string out_path(const char *name) { return std::string(::testing::TempDir()) + name; }

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool have(const char *program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A structural check of XML: one root element, every tag closed in order,
// quoted attributes, no raw '<' or stray '&' in text; the declaration and
// comments are skipped. Returns what is wrong, empty when nothing is.
std::string xml_problem(const std::string &s) {
  std::vector<std::string> open;
  int roots = 0;
  size_t i = 0;
  auto entity_ok = [&](size_t at) {
    for (const char *e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
      if (s.compare(at, std::strlen(e), e) == 0) return true;
    return false;
  };
  while (i < s.size()) {
    if (s[i] == '&') {
      if (!entity_ok(i)) return "stray & at " + std::to_string(i);
      i++;
      continue;
    }
    if (s[i] != '<') {
      if (open.empty() && !std::isspace(static_cast<unsigned char>(s[i]))) return "text outside the root";
      i++;
      continue;
    }
    if (s.compare(i, 5, "<?xml") == 0 || s.compare(i, 4, "<!--") == 0) {
      size_t end = s.find(s[i + 1] == '?' ? "?>" : "-->", i);
      if (end == std::string::npos) return "unclosed declaration or comment";
      i = end + 2;
      continue;
    }
    bool closing = s[i + 1] == '/';
    size_t j = i + (closing ? 2 : 1), name_end = j;
    while (name_end < s.size() && (std::isalnum(static_cast<unsigned char>(s[name_end])) || s[name_end] == '-'))
      name_end++;
    std::string name = s.substr(j, name_end - j);
    if (name.empty()) return "tag without a name at " + std::to_string(i);
    size_t k = name_end;
    char quote = 0;
    for (; k < s.size(); k++) {
      if (quote) {
        if (s[k] == quote) quote = 0;
        else if (s[k] == '<') return "raw < in an attribute of " + name;
        else if (s[k] == '&' && !entity_ok(k)) return "stray & in an attribute of " + name;
      } else if (s[k] == '"' || s[k] == '\'') {
        quote = s[k];
      } else if (s[k] == '>') {
        break;
      }
    }
    if (k == s.size()) return "unclosed tag " + name;
    bool empty = s[k - 1] == '/';
    if (closing) {
      if (open.empty() || open.back() != name) return "</" + name + "> closes nothing open";
      open.pop_back();
    } else if (!empty) {
      if (open.empty()) roots++;
      open.push_back(name);
    } else if (open.empty()) {
      roots++;
    }
    i = k + 1;
  }
  if (!open.empty()) return "<" + open.back() + "> never closed";
  if (roots != 1) return std::to_string(roots) + " root elements";
  return "";
}

// The texts of the <text> elements inside the group with the given class.
std::vector<std::string> group_texts(const std::string &svg, const std::string &cls) {
  std::vector<std::string> out;
  size_t g = svg.find("<g class=\"" + cls + "\"");
  if (g == std::string::npos) return out;
  size_t end = svg.find("</g>", g);
  for (size_t t = svg.find("<text", g); t < end; t = svg.find("<text", t + 1)) {
    size_t a = svg.find('>', t) + 1, b = svg.find("</text>", a);
    out.push_back(svg.substr(a, b - a));
  }
  return out;
}

// Every number in the values of the attribute name.
std::vector<double> attribute_numbers(const std::string &svg, const std::string &name) {
  std::vector<double> out;
  std::string key = " " + name + "=\"";
  for (size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
    size_t a = at + key.size(), b = svg.find('"', a);
    std::string v = svg.substr(a, b - a);
    for (char &c : v)
      if (c == ',') c = ' ';
    std::istringstream in(v);
    double x;
    while (in >> x) out.push_back(x);
  }
  return out;
}

// A run's numbers as the tool hands them over: the histogram and its fit of a
// field, the accepted range mean -/+ 4 sd of the values, outliers given.
struct PlotRun {
  mat hist = mat_new_zeros(256, 3);
  GaussFitReport fit{};
  std::vector<double> outliers;
  double accept_lo = quiet_nan, accept_hi = quiet_nan;
  std::string title = "field.txt";
  PlotRun() = default;
  PlotRun(const PlotRun &) = delete;
  ~PlotRun() { mat_delete(hist); }

  void fit_values(const std::vector<double> &v) {
    gauss_fit_columns(v.data(), int(v.size()), 1, hist, &fit);
    double s = 0, s2 = 0;
    for (double x : v) s += x;
    double mean = s / double(v.size());
    for (double x : v) s2 += (x - mean) * (x - mean);
    double sd = std::sqrt(s2 / double(v.size() - 1));
    accept_lo = mean - 4 * sd;
    accept_hi = mean + 4 * sd;
  }

  std::string write(const char *name) {
    PlotInput in{title.c_str(), hist, &fit, accept_lo, accept_hi, outliers.data(), int(outliers.size())};
    std::string path = out_path(name);
    EXPECT_TRUE(write_plot_svg(path.c_str(), &in)) << std::strerror(errno);
    return slurp(path);
  }
};

std::vector<double> normal_values(double mean, double sd, int n) {
  std::mt19937_64 gen(7);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> v;
  for (int i = 0; i < n; i++) v.push_back(mean + sd * normal(gen));
  return v;
}

void expect_sound_svg(const std::string &svg, const std::string &path) {
  EXPECT_EQ(xml_problem(svg), "");
  for (const char *banned : {"<script", "href", "url(", "<image", "<foreignObject", "@import", "nan", "inf"})
    EXPECT_EQ(svg.find(banned), std::string::npos) << banned;
  if (have("python3")) {
    std::string cmd = "python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' " + path;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "python's parser refuses " << path;
  }
}

TEST(Plot, WellFormedSelfContainedAndTitled) {
  PlotRun run;
  run.fit_values(normal_values(10, 2, 4000));
  run.outliers = {31.5, -12.25};
  run.title = "dir/a<b>&\"c'\x01\xff\xe2\x82.txt \xc3\xa9";
  std::string svg = run.write("plot_title.svg");
  expect_sound_svg(svg, out_path("plot_title.svg"));
  EXPECT_NE(svg.find("dir/a&lt;b&gt;&amp;&quot;c&apos;\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.txt \xc3\xa9</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("class=\"bars\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"curve\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"accepted\""), std::string::npos);
  EXPECT_NE(svg.find("corrcoef = "), std::string::npos);
  if (have("rsvg-convert")) {
    std::string cmd = "rsvg-convert " + out_path("plot_title.svg") + " -o " + out_path("plot_title.png");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

// The value axis's labels at any scale: at least three, distinct, numbers in
// increasing order on one 1-2-5 step, short, covering the data.
TEST(Plot, TickLabelsFollowTheData) {
  struct Case {
    double mean, sd;
  };
  const Case cases[] = {{1e-6, 1e-8}, {1e6, 1}, {1e6, 1e-3}, {0, 1}, {-5e12, 1e9}, {3e-300, 1e-301}, {1, 1e-7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.mean) + " +/- " + std::to_string(c.sd));
    PlotRun run;
    std::vector<double> v = normal_values(c.mean, c.sd, 3000);
    run.fit_values(v);
    std::string svg = run.write("plot_ticks.svg");
    EXPECT_EQ(xml_problem(svg), "");
    std::vector<std::string> labels = group_texts(svg, "x-ticks");
    ASSERT_GE(labels.size(), 3u);
    std::vector<double> at;
    for (const std::string &l : labels) {
      EXPECT_LE(l.size(), 12u) << l;
      char *end = nullptr;
      at.push_back(std::strtod(l.c_str(), &end));
      EXPECT_EQ(*end, '\0') << l;
    }
    double step = at[1] - at[0];
    ASSERT_GT(step, 0);
    double mantissa = step / std::pow(10, std::floor(std::log10(step)));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 || std::fabs(mantissa - 5) < 1e-6)
        << "step " << step;
    for (size_t i = 1; i < at.size(); i++) EXPECT_NEAR(at[i] - at[i - 1], step, step * 1e-6) << labels[i];
    double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
    EXPECT_LE(at.front(), lo + step);
    EXPECT_GE(at.back(), hi - step);
  }
}

// Outliers beyond the histogram's range widen the value axis; one mark a
// pixel, inside the plot area.
TEST(Plot, EveryOutlierMarked) {
  PlotRun run;
  run.fit_values(normal_values(10, 2, 4000));
  run.outliers = {1e3, -500, 10, 10, 10};
  for (int i = 0; i < 100000; i++) run.outliers.push_back(10.0001);
  std::string svg = run.write("plot_outliers.svg");
  EXPECT_EQ(xml_problem(svg), "");
  std::vector<double> x;
  for (size_t at = svg.find("class=\"outlier\""); at != std::string::npos; at = svg.find("class=\"outlier\"", at + 1))
    x.push_back(std::strtod(svg.c_str() + svg.find("x1=\"", at) + 4, nullptr));
  ASSERT_EQ(x.size(), 3u);
  for (double px : x) {
    EXPECT_GE(px, plot_left);
    EXPECT_LE(px, plot_right);
  }
  EXPECT_LT(x[1], x[2]);
  EXPECT_LT(x[2], x[0]);
  EXPECT_GT(x[0] - x[2], 100) << "the axis reaches 1000 beyond the marks of the bars";
  std::vector<std::string> labels = group_texts(svg, "x-ticks");
  ASSERT_FALSE(labels.empty());
  EXPECT_GE(std::strtod(labels.back().c_str(), nullptr), 900);
  EXPECT_LE(std::strtod(labels.front().c_str(), nullptr), -400);
}

// Fits that mean nothing, no histogram, no accepted range: still a sound
// picture, the curve kept inside the plot area.
TEST(Plot, DegenerateRunsStillDraw) {
  struct Case {
    const char *name;
    std::vector<double> values;
    double p[4]; // replaces the fitted parameters unless p[3] is 0
    bool accept;
  };
  const Case cases[] = {
      {"runaway height", normal_values(10, 2, 2000), {0, 2.3e8, 10, 0.001}, true},
      {"centre off the range", normal_values(10, 2, 2000), {-5, 1e300, 1e9, 1e-300}, true},
      {"parameters not finite", normal_values(10, 2, 2000), {quiet_nan, quiet_nan, quiet_nan, quiet_nan}, false},
      {"constant field", std::vector<double>(50, 0.5), {0, 0, 0, 0}, false},
      {"one value apart",
       [] {
         std::vector<double> v(50, 2.0);
         v[3] = 2.0000000000000004;
         return v;
       }(),
       {0, 0, 0, 0},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlotRun run;
    run.fit_values(c.values);
    if (c.p[3] != 0)
      for (int i = 0; i < 4; i++) run.fit.p[i] = c.p[i];
    if (!c.accept) run.accept_lo = run.accept_hi = quiet_nan;
    run.outliers = {c.values[0]};
    std::string svg = run.write("plot_degenerate.svg");
    expect_sound_svg(svg, out_path("plot_degenerate.svg"));
    std::vector<double> pts = attribute_numbers(svg, "points");
    for (size_t i = 1; i < pts.size(); i += 2) {
      EXPECT_GE(pts[i], plot_top);
      EXPECT_LE(pts[i], plot_bottom);
    }
    std::vector<std::string> labels = group_texts(svg, "x-ticks");
    ASSERT_GE(labels.size(), 2u);
    for (size_t i = 1; i < labels.size(); i++) EXPECT_NE(labels[i], labels[i - 1]);
  }
}

// Many outliers are a rug of short ticks along the value axis, one a pixel
// column, instead of a dotted line each.
TEST(Plot, ManyOutliersMakeARug) {
  PlotRun run;
  run.fit_values(normal_values(0, 1, 4000));
  for (int i = 0; i < 2000; i++) run.outliers.push_back((i % 2 ? 5 : -5) + 0.001 * i);
  std::string svg = run.write("plot_rug.svg");
  EXPECT_EQ(xml_problem(svg), "");
  EXPECT_EQ(svg.find("class=\"outlier\""), std::string::npos);
  size_t rug = svg.find("class=\"rug\"");
  ASSERT_NE(rug, std::string::npos);
  const std::string d =
      svg.substr(svg.find(" d=\"", rug) + 4, svg.find('"', svg.find(" d=\"", rug) + 4) - svg.find(" d=\"", rug) - 4);
  size_t ticks = 0;
  for (size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
    ticks++;
    double x = 0, y = 0, len = 0;
    ASSERT_EQ(std::sscanf(d.c_str() + at, "M%lf %lfv%lf", &x, &y, &len), 3);
    EXPECT_EQ(y, plot_bottom);
    EXPECT_LE(std::fabs(len), 16);
  }
  EXPECT_GT(ticks, 8u);
  EXPECT_LT(ticks, 2000u) << "one tick a pixel column";
}

// The legend shows each parameter p +/- its scaled error, p at least to the
// error's second digit; the accepted range's two ends at one precision,
// told apart; nothing of it cut off at the page's edge (rendered and looked
// at when rsvg-convert is there), the page widening only when the plot area
// would give up more than half its width; the histogram's bars span at least
// half the plot area even when the accepted range reaches far beyond them.
TEST(Plot, LegendFitsAndTellsTheErrors) {
  struct Case {
    const char *name;
    double mean, sd;
    double accept_sd; // the accepted range: mean -/+ accept_sd x sd
    bool widens;      // the legend's seventeen digits need a wider page
  };
  // (The far offset's span, a few units in the last place, is widened to a
  // billionth of its values, so its bars are not held to half the width.)
  const Case cases[] = {
      {"ordinary", 10, 2, 4, false},      {"offset", 1e6, 1e-3, 4, false},   {"wide accepted range", 0, 1, 40, false},
      {"tiny", 3e-300, 1e-301, 4, false}, {"huge", -5e200, 1e197, 4, false}, {"far offset", 1e15, 0.5, 4, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlotRun run;
    std::vector<double> v = normal_values(c.mean, c.sd, 3000);
    run.fit_values(v);
    run.accept_lo = c.mean - c.accept_sd * c.sd;
    run.accept_hi = c.mean + c.accept_sd * c.sd;
    std::string svg = run.write("plot_legend.svg");
    expect_sound_svg(svg, out_path("plot_legend.svg"));
    std::vector<std::string> legend = group_texts(svg, "legend");
    for (int i = 0; i < 4; i++) {
      const std::string name = std::string("p") + char('0' + i) + " (";
      auto line =
          std::find_if(legend.begin(), legend.end(), [&](const std::string &l) { return l.rfind(name, 0) == 0; });
      ASSERT_NE(line, legend.end()) << name;
      size_t pm = line->find(" \u00b1 ");
      ASSERT_NE(pm, std::string::npos) << *line;
      const double e = std::strtod(line->c_str() + pm + 4, nullptr), want = run.fit.errors_scaled[i];
      EXPECT_NEAR(e, want, std::fabs(want) * 0.051) << *line;
      // The parameter down to the error's second digit.
      const double p = std::strtod(line->c_str() + line->find(" = ") + 3, nullptr);
      EXPECT_NEAR(p, run.fit.p[i], std::fmax(e * 0.051, std::fabs(run.fit.p[i]) * 5e-6)) << *line;
    }
    auto range = std::find(legend.begin(), legend.end(), std::string("accepted by the last test:"));
    ASSERT_NE(range, legend.end());
    const std::string ends = *(range + 1);
    const size_t dots = ends.find(" \u2026 ");
    ASSERT_NE(dots, std::string::npos) << ends;
    const std::string a = ends.substr(0, dots), b = ends.substr(dots + 5);
    auto digits_after_point = [](const std::string &t) {
      size_t point = t.find('.'), e = t.find('e');
      return point == std::string::npos ? 0 : (e == std::string::npos ? t.size() : e) - point - 1;
    };
    EXPECT_EQ(digits_after_point(a), digits_after_point(b)) << ends;
    EXPECT_NE(a, b);
    EXPECT_NEAR(std::strtod(a.c_str(), nullptr), run.accept_lo, std::fabs(run.accept_hi - run.accept_lo) * 1e-4)
        << ends;
    EXPECT_NEAR(std::strtod(b.c_str(), nullptr), run.accept_hi, std::fabs(run.accept_hi - run.accept_lo) * 1e-4)
        << ends;

    // The plot area (its axes' path ends at its right end) and the bars.
    const double width = std::strtod(svg.c_str() + svg.find("width=\"") + 7, nullptr);
    EXPECT_EQ(width > 960, c.widens) << width;
    size_t axes = svg.rfind("<path d=\"M90.00 60.00V460.00H");
    ASSERT_NE(axes, std::string::npos);
    const double right = std::strtod(svg.c_str() + axes + 29, nullptr);
    EXPECT_GE(right - plot_left, 480);
    EXPECT_LE(right, width - 100);
    EXPECT_TRUE(width == 960 || right - plot_left == 480) << "the page widens only past the plot area's least width";
    size_t bars = svg.find("class=\"bars\"");
    ASSERT_NE(bars, std::string::npos);
    std::vector<double> xs;
    const std::string d = svg.substr(bars, svg.find("/>", bars) - bars);
    for (size_t at = d.find('H'); at != std::string::npos; at = d.find('H', at + 1))
      xs.push_back(std::strtod(d.c_str() + at + 1, nullptr));
    for (size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1))
      xs.push_back(std::strtod(d.c_str() + at + 1, nullptr));
    ASSERT_FALSE(xs.empty());
    if (!c.widens) {
      EXPECT_GE(*std::max_element(xs.begin(), xs.end()) - *std::min_element(xs.begin(), xs.end()),
                (right - plot_left) / 2);
    }

    if (have("rsvg-convert")) {
      const std::string png = out_path("plot_legend.png");
      ASSERT_EQ(std::system(("rsvg-convert " + out_path("plot_legend.svg") + " -o " + png).c_str()), 0);
      png_image image;
      std::memset(&image, 0, sizeof image);
      image.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
      image.format = PNG_FORMAT_GRAY;
      std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
      ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
      int dark = 0;
      for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t x = image.width - 4; x < image.width; x++) dark += grey[y * image.width + x] < 250;
      EXPECT_EQ(dark, 0) << "ink at the page's right edge: a text is cut off";
    }
  }
}

TEST(Plot, FailsWhenTheFileCannotBeWritten) {
  PlotRun run;
  PlotInput in{"x", run.hist, &run.fit, quiet_nan, quiet_nan, nullptr, 0};
  errno = 0;
  EXPECT_FALSE(write_plot_svg("/nonexistent-dir/plot.svg", &in));
  EXPECT_EQ(errno, ENOENT);
  if (std::FILE *full = std::fopen("/dev/full", "w")) {
    std::fclose(full);
    errno = 0;
    EXPECT_FALSE(write_plot_svg("/dev/full", &in));
    EXPECT_EQ(errno, ENOSPC);
  }
}

} // namespace

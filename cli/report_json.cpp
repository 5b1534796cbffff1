// The JSON document of --json, streamed through the report's buffer: the
// input, the histogram, the fit, corrcoef, the test's summary, the outliers,
// the NaN and infinite positions, the ignored ones when an ignore mask was
// given, and the iterations when traced; the test's summary tells its
// choices when one other than the default was made. Every double
// is written in its shortest round-trip form (std::to_chars), so it reads back
// to the same bits; NaN and the infinities, which JSON cannot hold, are
// written as null with their kind beside: "KEY_kind" for a single number,
// "KEY_nonfinite" (a list of index and kind) for a list. The document is
// written as it goes rather than built first: a field with millions of NaN
// positions would otherwise hold a tree node per position, and a general
// serializer does not promise the shortest digits. The library serves the
// path's string escaping (invalid UTF-8 replaced).
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/report.hpp"
#include "cli/step_fields.hpp"

namespace {

const char *kind_of(double v) {
  if (std::isnan(v)) return "nan";
  return v > 0 ? "inf" : "-inf";
}

// The place in the document: nesting depth and whether the current object or
// list has a member yet.
struct Writer {
  OutBuffer *out;
  int depth = 0;
  bool first[8] = {true};

  void newline() {
    out_char(out, '\n');
    for (int i = 0; i < depth; i++) out_str(out, "  ");
  }
  void separate() {
    if (!first[depth]) out_char(out, ',');
    first[depth] = false;
  }
  void open(char c) {
    out_char(out, c);
    first[++depth] = true;
  }
  void close(char c, bool broken) {
    bool empty = first[depth];
    depth--;
    if (broken && !empty) newline();
    out_char(out, c);
  }
  // A member of an object, on a line of its own.
  void key(const char *k) {
    separate();
    newline();
    out_char(out, '"');
    out_str(out, k);
    out_str(out, "\": ");
  }
  // An element of a list kept on one line.
  void item() {
    if (!first[depth]) out_str(out, ", ");
    first[depth] = false;
  }
  // "-0" would read back as the integer 0, losing the sign; "-0.0" keeps it.
  void number(double v) {
    if (v == 0 && std::signbit(v)) out_str(out, "-0.0");
    else if (std::isfinite(v)) out_shortest(out, v);
    else out_str(out, "null");
  }
  void text(const char *s) {
    out_char(out, '"');
    out_str(out, s);
    out_char(out, '"');
  }
};

void member_int(Writer &w, const char *k, int v) {
  w.key(k);
  out_int(w.out, v);
}

void member_double(Writer &w, const char *k, double v) {
  w.key(k);
  w.number(v);
  if (!std::isfinite(v)) {
    std::string kind = std::string(k) + "_kind";
    w.key(kind.c_str());
    w.text(kind_of(v));
  }
}

// A list of n doubles, element i given by at(i), with the non-finite ones
// listed beside.
template <class At> void member_doubles(Writer &w, const char *k, int n, At at) {
  w.key(k);
  w.open('[');
  bool any = false;
  for (int i = 0; i < n; i++) {
    double v = at(i);
    w.item();
    w.number(v);
    any = any || !std::isfinite(v);
  }
  w.close(']', false);
  if (!any) return;
  std::string name = std::string(k) + "_nonfinite";
  w.key(name.c_str());
  w.open('[');
  for (int i = 0; i < n; i++) {
    double v = at(i);
    if (std::isfinite(v)) continue;
    w.item();
    out_str(w.out, "{\"index\": ");
    out_int(w.out, i);
    out_str(w.out, ", \"kind\": ");
    w.text(kind_of(v));
    out_char(w.out, '}');
  }
  w.close(']', false);
}

// The positions whose tested value passes keep, as one list.
template <class Keep> void member_positions(Writer &w, const char *k, const ReportInput *in, Keep keep) {
  w.key(k);
  w.open('[');
  for (int i = 0; i < in->n_positions; i++) {
    int p = in->positions[i];
    if (!keep(tested_at(in, i))) continue;
    w.item();
    out_int(w.out, p);
  }
  w.close(']', false);
}

void write_input(Writer &w, const ReportInput *in) {
  w.key("input");
  w.open('{');
  w.key("path");
  std::string path =
      nlohmann::json(std::string(in->path)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out_put(w.out, path.data(), path.size());
  member_int(w, "rows", in->rows);
  member_int(w, "cols", in->cols);
  member_double(w, "alpha", in->alpha);
  if (in->local) member_int(w, "local", in->local);
  w.close('}', true);
}

void write_histogram(Writer &w, const ReportInput *in) {
  mat hist = in->hist;
  int bins = in->fit->reached;
  w.key("histogram");
  w.open('{');
  member_int(w, "bins", bins);
  member_double(w, "bin_width", in->fit->h);
  member_doubles(w, "lower_edges", bins, [&](int k) { return hist[k][0]; });
  member_doubles(w, "counts", bins, [&](int k) { return hist[k][1]; });
  member_doubles(w, "curve", bins, [&](int k) { return hist[k][2]; });
  w.close('}', true);
}

void write_fit(Writer &w, const ReportInput *in) {
  const GaussFitReport *fit = in->fit;
  w.key("fit");
  w.open('{');
  w.key("model");
  w.text("p0 + p1*exp(-(x - p2)^2 / (2*p3^2))");
  member_doubles(w, "start", 4, [&](int i) { return fit->start[i]; });
  member_doubles(w, "parameters", 4, [&](int i) { return fit->p[i]; });
  member_doubles(w, "errors", 4, [&](int i) { return fit->errors[i]; });
  member_doubles(w, "errors_scaled", 4, [&](int i) { return fit->errors_scaled[i]; });
  member_int(w, "status", fit->status);
  member_double(w, "chi2", fit->chi2);
  member_int(w, "dof", fit->dof);
  member_double(w, "reduced_chi2", fit->reduced_chi2);
  member_int(w, "iterations", fit->iterations);
  member_int(w, "evaluations", fit->evaluations);
  w.key("warning");
  if (in->fit_warning) {
    std::string s = nlohmann::json(std::string(in->fit_warning)).dump();
    out_put(w.out, s.data(), s.size());
  } else {
    out_str(w.out, "null");
  }
  w.close('}', true);
}

void write_test(Writer &w, const ReportInput *in) {
  const GrubbsSummary *t = in->test;
  w.key("test");
  w.open('{');
  member_int(w, "n", t->n);
  member_double(w, "critical_value", t->g_crit);
  member_int(w, "iterations", t->iterations);
  member_double(w, "last_mean", t->last_mean);
  member_double(w, "last_sd", t->last_sd);
  // The choices are told only when one other than the default was made, so
  // that the default document stays what it always was.
  const GrubbsChoices c = in->choices ? *in->choices : GrubbsChoices{};
  if (c.is_default()) {
    w.close('}', true);
    return;
  }
  w.key("method");
  w.text(c.test == GrubbsTest::gesd ? "gesd" : "grubbs");
  w.key("side");
  w.text(c.side == GrubbsSide::high ? "high" : c.side == GrubbsSide::low ? "low" : "both");
  // the generalized test's lambda_i count the values in play
  w.key("critical");
  w.text(c.critical == GrubbsCritical::in_play || c.test == GrubbsTest::gesd ? "in-play" : "fixed");
  w.key("max_outliers");
  if (c.max_outliers > 0) out_int(w.out, c.max_outliers);
  else out_str(w.out, "null");
  w.key("capped");
  out_str(w.out, in->outcome && in->outcome->capped ? "true" : "false");
  if (c.test == GrubbsTest::gesd && in->outcome) {
    const GrubbsOutcome &o = *in->outcome;
    member_doubles(w, "gesd_r", int(o.r.size()), [&](int i) { return o.r[size_t(i)]; });
    member_doubles(w, "gesd_lambda", int(o.lambda.size()), [&](int i) { return o.lambda[size_t(i)]; });
  }
  w.close('}', true);
}

void write_outliers(Writer &w, const ReportInput *in) {
  w.key("outliers");
  w.open('[');
  for (int i = 0; i < in->n_positions; i++) {
    int p = in->positions[i];
    if (!std::isfinite(tested_at(in, i))) continue;
    double v = value_at(in, i);
    w.separate();
    w.newline();
    out_str(w.out, "{\"position\": ");
    out_int(w.out, p);
    out_str(w.out, ", \"row\": ");
    out_int(w.out, p % in->rows);
    out_str(w.out, ", \"column\": ");
    out_int(w.out, p / in->rows);
    out_str(w.out, ", \"value\": ");
    w.number(v);
    if (in->local) {
      out_str(w.out, ", \"background\": ");
      w.number(in->position_backgrounds[i]);
      out_str(w.out, ", \"residual\": ");
      w.number(in->position_residuals[i]);
    }
    out_char(w.out, '}');
  }
  w.close(']', true);
}

// The members of one iteration, kept on one line: separated by ", "
// without breaks, each under its key of step_fields.
struct StepFields {
  Writer &w;
  void name(const char *k) {
    w.item();
    w.text(k);
    out_str(w.out, ": ");
  }
  void integer(const char *, const char *k, int v) {
    name(k);
    out_int(w.out, v);
  }
  void real(const char *, const char *k, double v) {
    name(k);
    w.number(v);
    if (!std::isfinite(v)) {
      std::string kind = std::string(k) + "_kind";
      name(kind.c_str());
      w.text(kind_of(v));
    }
  }
  void taken(bool v) {
    name("taken");
    out_str(w.out, v ? "true" : "false");
  }
};

// The iterations as the list "trace", one object a line, each step's
// members those of step_fields. A heavy-tailed field gives
// tens of thousands, formatted on the tool's threads: each line written
// from its own place in the list.
template <class Step> void write_steps(Writer &w, const std::vector<Step> &steps) {
  w.key("trace");
  w.open('[');
  struct Context {
    const std::vector<Step> *steps;
    int depth;
  } context{&steps, w.depth};
  out_items(
      w.out, int(steps.size()),
      [](OutBuffer *out, int k, const void *c) {
        const Context &x = *static_cast<const Context *>(c);
        Writer line{out};
        line.depth = x.depth;
        line.first[x.depth] = k == 0;
        line.separate();
        line.newline();
        line.open('{');
        StepFields f{line};
        step_fields((*x.steps)[size_t(k)], f);
        line.close('}', false);
      },
      &context);
  w.first[w.depth] = steps.empty();
  w.close(']', true);
}

} // namespace

void write_json_report(OutBuffer *out, const ReportInput *in) {
  Writer w{out};
  w.open('{');
  write_input(w, in);
  write_histogram(w, in);
  write_fit(w, in);
  member_double(w, "corrcoef", in->fit->corrcoef);
  write_test(w, in);
  write_outliers(w, in);
  member_positions(w, "nan_positions", in, [](double v) { return std::isnan(v); });
  member_positions(w, "infinite_positions", in, [](double v) { return std::isinf(v); });
  if (in->ignore_given) {
    w.key("ignored");
    w.open('[');
    for (int i = 0; i < in->n_ignored; i++) {
      w.item();
      out_int(w.out, in->ignored[i]);
    }
    w.close(']', false);
  }
  if (in->steps) write_steps(w, *in->steps);
  else if (in->decisions) write_steps(w, *in->decisions);
  w.close('}', true);
  out_char(out, '\n');
}

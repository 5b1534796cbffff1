// The text report and the trace lines. With six decimals the report is byte
// for byte what printf's "%lf" and "%d" make of the same numbers; scripts
// read it. It also tells its caller whether a value that is not zero came
// out as 0.000000, which six decimals hide. The trace lines give their
// numbers in shortest round-trip form.
#include <atomic>
#include <cmath>
#include <cstring>

#include "cli/report.hpp"
#include "cli/step_fields.hpp"

namespace {

// Whether the text just written for v, [from, out's end), reads as zero while
// v is not. Only values of magnitude below 1e-6 can print as 0.000000 with
// six decimals, so the written bytes are looked at for those alone; they are
// the judge, and no threshold on v needs to agree with %lf's rounding.
bool hides_value(const OutBuffer *out, size_t from, double v) {
  if (v == 0 || !(std::fabs(v) < 1e-6)) return false;
  const char *p = out->data + from;
  size_t n = out->used - from;
  if (n > 0 && *p == '-') p++, n--;
  return n == 8 && std::memcmp(p, "0.000000", 8) == 0;
}

// The number in the report's form; with six decimals, *hidden is set when it
// prints as zero without being zero.
void number(OutBuffer *out, double v, int digits, std::atomic<bool> *hidden) {
  if (digits != 0) {
    out_general(out, v, digits);
    return;
  }
  out_room(out, out_number_room);
  size_t from = out->used;
  out_fixed(out, v);
  if (hides_value(out, from, v)) hidden->store(true, std::memory_order_relaxed);
}

struct Lines {
  const ReportInput *in;
  int digits;
  std::atomic<bool> *hidden; // value lines are written on several threads
};

void position_line(OutBuffer *out, int k, const void *c) {
  out_int(out, static_cast<const Lines *>(c)->in->positions[k]);
  out_char(out, '\n');
}

void value_line(OutBuffer *out, int k, const void *c) {
  const Lines &l = *static_cast<const Lines *>(c);
  number(out, value_at(l.in, k), l.digits, l.hidden);
  out_char(out, '\n');
}

} // namespace

const char hidden_values_note[] =
    "outlier_sieve: note: some values that are not zero print as 0.000000; --digits N shows them\n";

void write_text_report(OutBuffer *out, const ReportInput *in, int digits, bool *hidden) {
  const GaussFitReport *fit = in->fit;
  std::atomic<bool> any_hidden{false};
  out_str(out, "\nGaussian parameters => p: ");
  for (int i = 0; i < 4; i++) {
    if (i) out_char(out, ' ');
    number(out, fit->p[i], digits, &any_hidden);
  }
  out_str(out, "\n\ncorrcoef: ");
  std::atomic<bool> ignored{false};
  number(out, fit->corrcoef, digits, &ignored);
  out_str(out, "\n\n---------------------------\nOutliers from Grubbs test\n---------------------------\nidx: \n");
  const Lines lines{in, digits, &any_hidden};
  out_items(out, in->n_positions, position_line, &lines);
  out_str(out, "\noutliers: \n");
  out_items(out, in->n_positions, value_line, &lines);
  out_char(out, '\n');
  if (in->choices && in->choices->max_outliers > 0) {
    out_str(out, "max outliers: ");
    out_int(out, in->choices->max_outliers);
    out_str(out, in->outcome && in->outcome->capped ? ", reached\n" : ", not reached\n");
  }
  if (hidden) *hidden = any_hidden.load();
}

namespace {

// One trace line, "grubbs: " and the fields as label=value separated by
// spaces, then "taken" or "kept".
struct TraceLine {
  OutBuffer *out;
  bool first = true;
  void label(const char *l) {
    out_str(out, first ? "grubbs: " : " ");
    out_str(out, l);
    first = false;
  }
  void integer(const char *l, const char *, int v) {
    label(l);
    out_int(out, v);
  }
  void real(const char *l, const char *, double v) {
    label(l);
    out_shortest(out, v);
  }
  void taken(bool t) { out_str(out, t ? " taken\n" : " kept\n"); }
};

template <class Step> void trace_line(OutBuffer *out, const Step &s) {
  TraceLine line{out};
  step_fields(s, line);
}

// One line of the fast test's trace; a heavy-tailed field gives tens of
// thousands, formatted on the tool's threads.
void decision_line(OutBuffer *out, int k, const void *c) {
  trace_line(out, (*static_cast<const std::vector<GrubbsDecision> *>(c))[size_t(k)]);
}

} // namespace

void write_trace(OutBuffer *out, const std::vector<GrubbsStep> &steps) {
  for (const GrubbsStep &s : steps) trace_line(out, s);
}

void write_trace(OutBuffer *out, const std::vector<GrubbsDecision> &steps) {
  out_items(out, int(steps.size()), decision_line, &steps);
}

// The text report and the trace lines. With six decimals the report is byte
// for byte what printf's "%lf" and "%d" make of the same numbers; scripts
// read it. The trace lines give their numbers in shortest round-trip form.
#include "report.hpp"

namespace {

// A digits of 0 is a marker for the fixed form, not a request for zero digits; other values go to
// the general form as its digit count.
void number(OutBuffer *out, double v, int digits) {
  if (digits == 0) out_fixed(out, v);
  else out_general(out, v, digits);
}

// Carries the input and the digit choice through the untyped context pointer that both line
// callbacks cast back.
struct Lines {
  const ReportInput *in;
  int digits;
};

// Prints the column-order index c * rows + r, counted from 0: with 10 rows, row 3 of column 2
// gives 23.
void position_line(OutBuffer *out, int k, const void *c) {
  out_int(out, static_cast<const Lines *>(c)->in->positions[k]);
  out_char(out, '\n');
}

// Here k counts outliers, not field positions; the value may be NaN or infinite, since such
// positions are listed too.
void value_line(OutBuffer *out, int k, const void *c) {
  const Lines &l = *static_cast<const Lines *>(c);
  number(out, value_at(l.in, k), l.digits);
  out_char(out, '\n');
}

} // namespace

void write_text_report(OutBuffer *out, const ReportInput *in, int digits) {
  const GaussFitReport *fit = in->fit;
  out_str(out, "\nGaussian parameters => p: ");
  for (int i = 0; i < 4; i++) {
    // Separates before each parameter but the first, so no trailing space reaches the scripts.
    if (i) out_char(out, ' ');
    number(out, fit->p[i], digits);
  }
  out_str(out, "\n\ncorrcoef: ");
  number(out, fit->corrcoef, digits);
  out_str(out, "\n\n---------------------------\nOutliers from Grubbs test\n---------------------------\nidx: \n");
  const Lines lines{in, digits};
  out_items(out, in->n_positions, position_line, &lines);
  out_str(out, "\noutliers: \n");
  // Same count and order as the idx list, so the nth value belongs to the nth position.
  out_items(out, in->n_positions, value_line, &lines);
  out_char(out, '\n');
}

void write_trace(OutBuffer *out, const std::vector<GrubbsStep> &steps) {
  for (const GrubbsStep &s : steps) {
    out_str(out, "grubbs: iteration=");
    out_int(out, s.iteration);
    out_str(out, " in_play=");
    out_int(out, s.in_play);
    out_str(out, " mean=");
    out_shortest(out, s.mean);
    out_str(out, " sd=");
    out_shortest(out, s.sd);
    out_str(out, " position=");
    out_int(out, s.position);
    out_str(out, " value=");
    out_shortest(out, s.value);
    out_str(out, " G=");
    out_shortest(out, s.g);
    out_str(out, " G_crit=");
    out_shortest(out, s.g_crit);
    // A G equal to G_crit counts as kept, because taken means strictly greater.
    out_str(out, s.taken ? " taken\n" : " kept\n");
  }
}

namespace {

// One line of the fast test's trace; a heavy-tailed field gives tens of
// thousands, formatted on the tool's threads.
void decision_line(OutBuffer *out, int k, const void *c) {
  const GrubbsDecision &s = (*static_cast<const std::vector<GrubbsDecision> *>(c))[size_t(k)];
  out_str(out, "grubbs: iteration=");
  out_int(out, s.iteration);
  out_str(out, " in_play=");
  out_int(out, s.in_play);
  out_str(out, " position=");
  out_int(out, s.position);
  out_str(out, " value=");
  out_shortest(out, s.value);
  out_str(out, " G>=");
  out_shortest(out, s.g_low);
  out_str(out, " G<=");
  out_shortest(out, s.g_high);
  out_str(out, " G_crit=");
  out_shortest(out, s.g_crit);
  out_str(out, s.taken ? " taken\n" : " kept\n");
}

} // namespace

void write_trace(OutBuffer *out, const std::vector<GrubbsDecision> &steps) {
  out_items(out, int(steps.size()), decision_line, &steps);
}

// What a run does for --mask, --clean and --ignore: the output names'
// formats checked before any work, the --ignore file read once the field's
// shape is known, and the mask and the cleaned field written after the
// report and the pictures. Each says what failed on standard error.
#ifndef VEXARO_CLI_MASK_OUTPUTS_HPP
#define VEXARO_CLI_MASK_OUTPUTS_HPP

#include <cstdint>
#include <vector>

#include "cli/options.hpp"
#include "engine/analysis.h"
#include "readers/image_field.hpp"
#include "toolkit/vec.h"

// false (the message said) when --mask or --clean names no format the tool
// writes for a field read in input_format.
bool mask_outputs_known(const RunOptions &o, FieldFormat input_format);

// Reads o.ignore for a rows x cols field into *ignore (column order, 1 for
// ignored); false, the message said, when it cannot be read or has another
// shape.
bool read_ignore_file(const RunOptions &o, int rows, int cols, std::vector<uint8_t> *ignore);

// Writes --mask and then --clean, as asked, for the result r on values
// (column order), both widened by --grow (local_grow.hpp). --clean sets the
// outliers of values, and the grown values, to NaN: values is not the field
// any more afterwards. false when one could not be written.
bool write_mask_outputs(const RunOptions &o, vec values, const vx_analysis_result *r, FieldFormat input_format,
                        bool float32);

#endif // VEXARO_CLI_MASK_OUTPUTS_HPP

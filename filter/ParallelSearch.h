#pragma once

#include <cstdint>

#include "CompiledPattern.h"
#include "LineRange.h"
#include "PieceSizes.h"
#include "Progress.h"
#include "SearchOutcome.h"
#include "StepObserver.h"

// Searches every line of `lines` for `pattern` on all cores; `linesHoldNoBreaks`: no line holds
// CR or LF, as for lines cut by the line rule. Stops once the matching lines do not fit
// `matchBytesLeft` bytes (JoinedLength), or at the next line boundary once `progress` is cancelled.
// Progress counts lines. `observer`, where given, hears of each run of lines at each step of the
// work (StepObserver).
SearchOutcome SearchAllLines(LineRange lines, bool linesHoldNoBreaks,
                             const CompiledPattern& pattern, int64_t matchBytesLeft,
                             Progress& progress, const PieceSizes& sizes = {},
                             StepObserver* observer = nullptr);

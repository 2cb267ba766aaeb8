#pragma once

#include <cstdint>

#include "TPerlRegEx.h"
#include "TStringList.h"
#include "TStrings.h"
#include "Text.h"

// What a run with a pattern does when it finds the master list empty.
enum class EmptyMasterList {
    // Take the view's own lines (text the user typed or pasted) over as the master list.
    TakeOverView,
    // Leave it empty: it holds exactly what a file just opened holds.
    KeepEmpty,
};

// The lines of a run that the search gave up on (SearchResult::GaveUp): whether they match is
// unknown, and they are not shown.
struct UndecidedLines {
    int64_t count = 0;
    // Index in the master list of the first of them; -1 when there are none.
    int32_t first = -1;
};

// Makes `viewLines` show the lines of `allLines` that hold a non-empty match of `pattern`, in
// order; an empty pattern shows every line. An empty master list first takes over the view's
// lines when told to. A pattern that does not compile raises the matcher's error with the view
// cleared and the master list kept.
UndecidedLines RunFilter(const Text& pattern, TStringList& allLines, TStrings& viewLines,
                         TPerlRegEx& matcher, EmptyMasterList whenEmpty);

// Raises Exception telling the user how many lines could not be searched to the end, and the
// line number of the first, when there are any; does nothing otherwise.
void ReportUndecidedLines(const UndecidedLines& undecided);

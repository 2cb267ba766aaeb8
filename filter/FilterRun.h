#pragma once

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

// Makes `viewLines` show the lines of `allLines` that hold a non-empty match of `pattern`, in
// order; an empty pattern shows every line. A pattern that does not compile raises the
// matcher's error with the view cleared and the master list kept.
void RunFilter(const Text& pattern, TStringList& allLines, TStrings& viewLines, TPerlRegEx& matcher,
               EmptyMasterList whenEmpty);

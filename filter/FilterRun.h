#pragma once

#include "TPerlRegEx.h"
#include "TStringList.h"
#include "TStrings.h"
#include "Text.h"

// Makes `viewLines` show the lines of `allLines` that hold a non-empty match of `pattern`, in
// order; an empty pattern shows every line. When `allLines` is empty and the pattern is not,
// the view's own lines are taken over as the master list first. A pattern that does not
// compile raises the matcher's error with the view cleared and the master list kept.
void RunFilter(const Text& pattern, TStringList& allLines, TStrings& viewLines,
               TPerlRegEx& matcher);

#pragma once

#include <memory>
#include <string>

#include "CompiledPattern.h"
#include "SearchOutcome.h"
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

// A filter run makes `viewLines` show the lines of `allLines` that hold a non-empty match of the
// pattern, in order; an empty pattern shows every line. It has three steps, so that the search,
// which may take long, can run on other threads while the window's thread waits:
// BeginFilterRun and ShowFound on the thread that owns the view, SearchAllLines in between.

// Takes the view over as the master list when that is empty and told to; then, for an empty
// pattern, shows every line at once and returns null. Otherwise sets the pattern and returns it
// compiled, or null when there is no line to search (the view is then cleared). A pattern that
// does not compile raises the matcher's error with the view cleared and the master list kept.
std::shared_ptr<const CompiledPattern> BeginFilterRun(const Text& pattern, TStringList& allLines,
                                                      TStrings& viewLines, TPerlRegEx& matcher,
                                                      EmptyMasterList whenEmpty);

// Makes the view show the lines of `outcome` in one update batch. Raises "RichEdit line insertion
// error" (the view's Add) at the first line that does not fit, the lines before it shown.
void ShowFound(const TStringList& allLines, const SearchOutcome& outcome, TStrings& viewLines);

// The whole run on this thread (its search still on all cores); returns the lines it could
// not decide.
UndecidedLines RunFilter(const Text& pattern, TStringList& allLines, TStrings& viewLines,
                         TPerlRegEx& matcher, EmptyMasterList whenEmpty);

// Raises ENotice telling the user that the file `fileName` became shorter while it was read, so
// that its last line may be cut; or, with `alsoToSay` (the failure of a later step), Exception
// with that after it in the same message.
void ReportShrunkFile(const std::string& fileName, const std::string& alsoToSay = "");

// Raises Exception telling the user how many lines could not be searched to the end, and the
// line number of the first, when there are any; does nothing otherwise.
void ReportUndecidedLines(const UndecidedLines& undecided);

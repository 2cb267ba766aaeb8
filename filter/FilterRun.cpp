/*
 * Rebuilds a view from a master list in three steps: settle what needs no search and obtain the
 * compiled pattern, search the lines, then replace the view with the matches. RunFilter runs the
 * steps in that order on the calling thread, and a null pattern from the first step ends the run
 * early. The two report functions turn what went wrong into exceptions for the caller to show.
 */
#include "FilterRun.h"

#include <string>

#include "Exceptions.h"
#include "ParallelSearch.h"

// A null result means the view is already final and no search may follow: the pattern was empty,
// or there were no lines to search.
std::shared_ptr<const CompiledPattern> BeginFilterRun(const Text& pattern, TStringList& allLines,
                                                      TStrings& viewLines, TPerlRegEx& matcher,
                                                      EmptyMasterList whenEmpty) {
    // Before the pattern is looked at: text the user typed is never thrown away, not even by
    // the empty pattern, which then shows those very lines.
    if (allLines.Count() == 0 && whenEmpty == EmptyMasterList::TakeOverView) {
        allLines.SetText(viewLines.GetText());
    }
    if (pattern.IsEmpty()) {
        viewLines.Assign(allLines);
        return nullptr;
    }
    matcher.SetRegEx(pattern);
    try {
        // Compiled only when there is a line to search, as the first line's Match would.
        if (allLines.Count() > 0) return matcher.Pattern();
    } catch (...) {
        // A pattern that fails to compile still empties the view, so matches of an earlier pattern
        // don't linger; the caller gets the exception.
        TStrings::UpdateBatch batch(viewLines);
        viewLines.Clear();
        throw;
    }
    TStrings::UpdateBatch batch(viewLines);
    viewLines.Clear();
    return nullptr;
}

void ShowFound(const TStringList& allLines, const SearchOutcome& outcome, TStrings& viewLines) {
    TStrings::UpdateBatch batch(viewLines);
    viewLines.Clear();
    viewLines.SetCapacity(LineNumberOf(outcome.matching.size()));
    const std::vector<Text>& copies = outcome.matchingCopies;
    for (size_t i = 0; i < outcome.matching.size(); ++i) {
        // The copies belong to the first matches, in order: with five matches and three copies,
        // matches 0 to 2 use copies and 3 and 4 are fetched from the master list by index.
        viewLines.Add(i < copies.size() ? copies[i] : allLines.Strings(outcome.matching[i]));
    }
}

UndecidedLines RunFilter(const Text& pattern, TStringList& allLines, TStrings& viewLines,
                         TPerlRegEx& matcher, EmptyMasterList whenEmpty) {
    const std::shared_ptr<const CompiledPattern> compiled =
        BeginFilterRun(pattern, allLines, viewLines, matcher, whenEmpty);
    if (!compiled) return {};
    Progress progress;
    const SearchOutcome outcome = SearchAllLines(allLines.Views(), allLines.LinesHoldNoBreaks(),
                                                 *compiled, viewLines.ByteCapacity(), progress);
    ShowFound(allLines, outcome, viewLines);
    return outcome.undecided;
}

// Does not return: it throws ENotice for the shrunk file alone, a plain Exception once there is
// more to say.
void ReportShrunkFile(const std::string& fileName, const std::string& alsoToSay) {
    const std::string message = FormatMessage(
        "The file %s became shorter while it was read; its last line may be cut.", fileName);
    if (alsoToSay.empty()) throw ENotice(message);
    throw Exception(message + " " + alsoToSay);
}

void ReportUndecidedLines(const UndecidedLines& undecided) {
    if (undecided.count == 0) return;
    const std::string first = std::to_string(undecided.first + 1);
    if (undecided.count == 1) {
        throw Exception("Line " + first +
                        " could not be searched to the end: the pattern takes too many steps or "
                        "too much memory on it. The line is not shown; a simpler pattern avoids "
                        "this.");
    }
    throw Exception(std::to_string(undecided.count) +
                    " lines could not be searched to the end, the first of them line " + first +
                    ": the pattern takes too many steps or too much memory on them. These lines "
                    "are not shown; a simpler pattern avoids this.");
}

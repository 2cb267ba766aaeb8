#include "FilterRun.h"

#include <string>

#include "Exceptions.h"

namespace {

// Lets go of the last line searched when the run ends, also by an exception: a line shares the
// bytes of the whole file, which must not stay in memory once the file is replaced.
class SubjectRelease {
  public:
    explicit SubjectRelease(TPerlRegEx& matcher) : matcher_(matcher) {}
    ~SubjectRelease() { matcher_.SetSubject(Text()); }
    SubjectRelease(const SubjectRelease&) = delete;
    SubjectRelease& operator=(const SubjectRelease&) = delete;

  private:
    TPerlRegEx& matcher_;
};

}  // namespace

UndecidedLines RunFilter(const Text& pattern, TStringList& allLines, TStrings& viewLines,
                         TPerlRegEx& matcher, EmptyMasterList whenEmpty) {
    // Before the pattern is looked at: text the user typed is never thrown away, not even by
    // the empty pattern, which then shows those very lines.
    if (allLines.Count() == 0 && whenEmpty == EmptyMasterList::TakeOverView) {
        allLines.SetText(viewLines.GetText());
    }
    if (pattern.IsEmpty()) {
        viewLines.Assign(allLines);
        return {};
    }
    matcher.SetRegEx(pattern);

    UndecidedLines undecided;
    SubjectRelease release(matcher);
    TStrings::UpdateBatch batch(viewLines);
    viewLines.Clear();
    viewLines.SetCapacity(allLines.Count());
    for (int32_t i = 0; i < allLines.Count(); ++i) {
        Text line = allLines.Strings(i);
        matcher.SetSubject(line);
        if (matcher.Match()) {
            viewLines.Add(line);
        } else if (matcher.GaveUp() && undecided.count++ == 0) {
            undecided.first = i;
        }
    }
    return undecided;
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

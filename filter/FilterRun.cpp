#include "FilterRun.h"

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

void RunFilter(const Text& pattern, TStringList& allLines, TStrings& viewLines, TPerlRegEx& matcher,
               EmptyMasterList whenEmpty) {
    if (pattern.IsEmpty()) {
        viewLines.Assign(allLines);
        return;
    }
    if (allLines.Count() == 0 && whenEmpty == EmptyMasterList::TakeOverView) {
        allLines.SetText(viewLines.GetText());
    }
    matcher.SetRegEx(pattern);

    SubjectRelease release(matcher);
    TStrings::UpdateBatch batch(viewLines);
    viewLines.Clear();
    viewLines.SetCapacity(allLines.Count());
    for (int32_t i = 0; i < allLines.Count(); ++i) {
        Text line = allLines.Strings(i);
        matcher.SetSubject(line);
        if (matcher.Match()) viewLines.Add(line);
    }
}

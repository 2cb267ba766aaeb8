#include "FilterRun.h"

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

    TStrings::UpdateBatch batch(viewLines);
    viewLines.Clear();
    viewLines.SetCapacity(allLines.Count());
    for (int32_t i = 0; i < allLines.Count(); ++i) {
        Text line = allLines.Strings(i);
        matcher.SetSubject(line);
        if (matcher.Match()) viewLines.Add(line);
    }
}

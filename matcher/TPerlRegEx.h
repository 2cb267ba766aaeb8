#pragma once

#include <memory>
#include <string>

#include "CompiledPattern.h"
#include "Searcher.h"
#include "TComponent.h"
#include "Text.h"

// Tells whether one subject at a time contains a match of one Perl-compatible pattern. Patterns
// and subjects are plain bytes (no UTF), NUL included. The pattern is compiled on the first
// Match after it changed and reused for every later subject.
class TPerlRegEx : public TComponent {
  public:
    explicit TPerlRegEx(TComponent* owner = nullptr);

    std::string ClassName() const override { return "TPerlRegEx"; }

    // Keeps a compiled pattern when the bytes are the same; never compiles.
    void SetRegEx(const Text& regEx);
    const Text& RegEx() const { return regEx_; }

    // Cheap: called once per line.
    void SetSubject(const Text& subject);
    const Text& Subject() const { return subject_; }

    // Compiles if needed (a compile error raises), then searches the whole subject. An empty
    // match never counts; a search that fails for any reason counts as no match.
    bool Match();
    // Whether the last Match returned false because the search gave up before it could decide
    // (see SearchResult::GaveUp), not because the subject holds no match.
    bool GaveUp() const { return lastResult_ == SearchResult::GaveUp; }

    // Raises Exception for an empty or faulty pattern.
    void Compile();
    bool Compiled() const { return pattern_ != nullptr; }
    // The compiled pattern, compiled first when needed (raising as Compile does), for searchers
    // of other threads to share.
    std::shared_ptr<const CompiledPattern> Pattern();

  private:
    Text regEx_;
    Text subject_;
    std::shared_ptr<const CharacterTables> tables_;
    std::shared_ptr<const CompiledPattern> pattern_;
    Searcher searcher_;
    SearchResult lastResult_ = SearchResult::NoMatch;
};

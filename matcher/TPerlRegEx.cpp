/*
 * Compiles the pattern lazily: new pattern text drops the compiled form, which the next Match or
 * Pattern rebuilds, while a new subject leaves it in place.
 */
#include "TPerlRegEx.h"

#include "Exceptions.h"

TPerlRegEx::TPerlRegEx(TComponent* owner)
    // Character classes (\w, (?i), ...) follow the locale in effect now, for every compile.
    : TComponent(owner), tables_(std::make_shared<const CharacterTables>()) {}

void TPerlRegEx::SetRegEx(const Text& regEx) {
    if (regEx == regEx_) return;
    regEx_ = regEx;
    // Drops this object's reference only; searchers still holding the pointer from Pattern() keep
    // the old one alive.
    pattern_.reset();
}

void TPerlRegEx::SetSubject(const Text& subject) {
    subject_ = subject;
}

void TPerlRegEx::Compile() {
    if (regEx_.IsEmpty()) {
        throw Exception(
            "TPerlRegEx.Compile() - Please specify a regular expression in RegEx first");
    }
    // If compiling throws, pattern_ stays null and the next Match tries again.
    pattern_.reset();
    pattern_ = std::make_shared<const CompiledPattern>(regEx_, tables_);
}

std::shared_ptr<const CompiledPattern> TPerlRegEx::Pattern() {
    if (!pattern_) Compile();
    return pattern_;
}

bool TPerlRegEx::Match() {
    if (!pattern_) Compile();
    // Only a non-empty match counts, so an empty subject needs no search.
    lastResult_ =
        subject_.IsEmpty() ? SearchResult::NoMatch : searcher_.Search(*pattern_, subject_.View());
    return lastResult_ == SearchResult::Match;
}

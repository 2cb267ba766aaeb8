#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TComponent.h"
#include "Text.h"

// Opaque PCRE2 types (8-bit code units); only TPerlRegEx.cpp includes <pcre2.h>.
struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_compile_context_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

// Tells whether one subject at a time contains a match of one Perl-compatible pattern. Patterns
// and subjects are plain bytes (no UTF), NUL included. The pattern is compiled on the first
// Match after it changed and reused for every later subject.
class TPerlRegEx : public TComponent {
  public:
    explicit TPerlRegEx(TComponent* owner = nullptr);
    ~TPerlRegEx() override;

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

    // Raises Exception for an empty or faulty pattern.
    void Compile();
    bool Compiled() const { return compiled_; }

  private:
    struct CodeFree {
        void operator()(pcre2_real_code_8* p) const;
    };
    struct MatchDataFree {
        void operator()(pcre2_real_match_data_8* p) const;
    };
    struct TablesFree {
        void operator()(const uint8_t* p) const;
    };
    struct CompileContextFree {
        void operator()(pcre2_real_compile_context_8* p) const;
    };
    struct MatchContextFree {
        void operator()(pcre2_real_match_context_8* p) const;
    };
    struct JitStackFree {
        void operator()(pcre2_real_jit_stack_8* p) const;
    };

    bool compiled_ = false;
    Text regEx_;
    Text subject_;
    std::unique_ptr<pcre2_real_match_data_8, MatchDataFree> matchData_;
    std::unique_ptr<pcre2_real_code_8, CodeFree> code_;
    std::unique_ptr<const uint8_t, TablesFree> tables_;
    std::unique_ptr<pcre2_real_compile_context_8, CompileContextFree> compileContext_;
    std::unique_ptr<pcre2_real_jit_stack_8, JitStackFree> jitStack_;
    std::unique_ptr<pcre2_real_match_context_8, MatchContextFree> matchContext_;
    bool jitCompiled_ = false;
};

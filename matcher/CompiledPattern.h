#pragma once

#include <cstdint>
#include <memory>

#include "Text.h"

// Opaque PCRE2 types (8-bit code units); only the matcher's sources include <pcre2.h>.
struct pcre2_real_code_8;

// The character tables that decide what \w, \d, \s, \b, the POSIX classes and caseless
// matching take a byte for: those of the locale in effect when they are made.
class CharacterTables {
  public:
    CharacterTables();
    const uint8_t* Get() const { return tables_.get(); }

  private:
    struct Free {
        void operator()(const uint8_t* tables) const;
    };
    std::unique_ptr<const uint8_t, Free> tables_;
};

// A pattern compiled once and then read, never changed, by every thread that searches with it.
// Patterns and subjects are bytes: UTF is never on, whatever the pattern asks for.
class CompiledPattern {
  public:
    // Raises Exception "TPerlRegEx.Compile() - Error in regex at offset %d: %s" with the
    // library's offset and text when `pattern` does not compile.
    CompiledPattern(const Text& pattern, std::shared_ptr<const CharacterTables> tables);
    ~CompiledPattern();
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    const pcre2_real_code_8* Code() const { return code_; }
    // Whether the JIT compiled it too; otherwise only the interpreter searches with it.
    bool Jit() const { return jit_; }

  private:
    // The compiled code refers to the tables: they live at least as long.
    std::shared_ptr<const CharacterTables> tables_;
    pcre2_real_code_8* code_ = nullptr;
    bool jit_ = false;
};

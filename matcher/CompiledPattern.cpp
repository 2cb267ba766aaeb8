#include "CompiledPattern.h"

#include <memory>
#include <new>
#include <string>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "Exceptions.h"

CharacterTables::CharacterTables() : tables_(pcre2_maketables(nullptr)) {
    if (!tables_) throw std::bad_alloc();
}

void CharacterTables::Free::operator()(const uint8_t* tables) const {
    pcre2_maketables_free(nullptr, tables);
}

CompiledPattern::CompiledPattern(const Text& pattern, std::shared_ptr<const CharacterTables> tables)
    : tables_(std::move(tables)) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!context) throw std::bad_alloc();
    pcre2_set_character_tables(context.get(), tables_->Get());

    // No option but this one: bytes are bytes, whatever the pattern asks for.
    const uint32_t options = PCRE2_NEVER_UTF;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.Data()), pattern.Length(), options,
                          &errorCode, &errorOffset, context.get());
    if (!code_) {
        PCRE2_UCHAR errorText[256];
        if (pcre2_get_error_message(errorCode, errorText, sizeof errorText) < 0) errorText[0] = 0;
        const std::string withOffset =
            FormatMessage("TPerlRegEx.Compile() - Error in regex at offset %d: %s",
                          static_cast<int64_t>(errorOffset));
        throw Exception(FormatMessage(withOffset, reinterpret_cast<const char*>(errorText)));
    }
    // A pattern the JIT cannot take is still searched, by the interpreter.
    jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
}

CompiledPattern::~CompiledPattern() {
    pcre2_code_free(code_);
}

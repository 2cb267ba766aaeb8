/*
 * Checks which failures of a handler end in an error box and what text the box holds. The fixture
 * swaps the box presenter for a recorder, runs a throwing handler through Guarded and hands back
 * the recorded text. Two tables drive it: one varies only the last byte of the message, the other
 * the type of what is thrown. A last test calls ShowException directly, without Guarded around it.
 */
#pragma once

// The cases of the error report that hold on every platform, over the ErrorReport.h and
// TApplication of the platform the test is built for: each platform's test includes this once.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "ErrorBoxCapture.h"
#include "Exceptions.h"
#include "TApplication.h"
#include "TestSupport.h"

namespace {

using namespace std::string_literals;
// Failure reports name the case instead of dumping its bytes.
using ::PrintTo;

class ErrorReport : public testing::Test {
  protected:
    ErrorReport() { TApplication::SetTitle("Regular Expressions"); }

    // The text of the one box a failing handler showed, or nothing when it showed none.
    std::optional<std::string> ShownByHandler(const std::function<void()>& handler) {
        // An exception that got through Guarded would skip the return below and fail the test, so
        // reaching it also shows that the failure stopped there.
        Guarded(handler);
        return OnlyBoxText();
    }

    // An empty optional means no box, which differs from a box with empty text. More than one box
    // fails the test but does not end it: the first text is still returned.
    std::optional<std::string> OnlyBoxText() {
        EXPECT_LE(capture.boxes.size(), 1u);
        if (capture.boxes.empty()) return std::nullopt;
        return capture.boxes.front().text;
    }

    // GoogleTest builds a new fixture for each test, so the list starts empty and the real
    // presenter is back after each one.
    ErrorBoxCapture capture;
};

// --- The full stop ------------------------------------------------------------------------------

struct FullStopCase {
    const char* name;
    // A std::string, not a C string, so that a message can end in a NUL byte.
    std::string message;
    std::string shown;
};

class FullStop : public ErrorReport, public testing::WithParamInterface<FullStopCase> {};

TEST_P(FullStop, FollowsALastByteAboveTheFullStop) {
    const FullStopCase& c = GetParam();
    EXPECT_EQ(ShownByHandler([&] { throw Exception(c.message); }), c.shown);
}

// The last byte counts as unsigned against 0x2E, the full stop: "path/" ends in 0x2F and gains
// one, "a-" ends in 0x2D and does not, and 0x80 would be negative as a signed char yet gains one.
// An empty message has no last byte and stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullStop,
    testing::Values(
        FullStopCase{"empty", "", ""}, FullStopCase{"letter", "No such file", "No such file."},
        FullStopCase{"digit", "offset 4", "offset 4."}, FullStopCase{"full_stop", "Done.", "Done."},
        FullStopCase{"exclamation_mark", "Stop!", "Stop!"},
        FullStopCase{"closing_parenthesis", "List index out of bounds (5)",
                     "List index out of bounds (5)"},
        FullStopCase{"comma", "a,", "a,"}, FullStopCase{"hyphen_0x2D", "a-", "a-"},
        FullStopCase{"blank", "trailing ", "trailing "},
        FullStopCase{"line_end", "two\r\nlines\r\n", "two\r\nlines\r\n"},
        FullStopCase{"slash_0x2F", "path/", "path/."},
        FullStopCase{"question_mark", "Why?", "Why?."}, FullStopCase{"colon", "Error:", "Error:."},
        FullStopCase{"byte_0x80", "\x80", "\x80."}, FullStopCase{"byte_0xFF", "\xff", "\xff."},
        FullStopCase{"multibyte_character", "caf\xc3\xa9", "caf\xc3\xa9."},
        FullStopCase{"nul_byte", "a\0"s, "a\0"s}),
    CaseName);

// --- What reaches the user ----------------------------------------------------------------------

class EMyAbort : public EAbort {
  public:
    using EAbort::EAbort;
};

struct FailureCase {
    const char* name;
    std::function<void()> fail;
    std::optional<std::string> shown;  // nothing: no box at all
};

class Failure : public ErrorReport, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, LeavingAHandlerIsReportedAndGoesNoFurther) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(ShownByHandler(c.fail), c.shown);
}

// A std::exception shows its own what() text, but bad_alloc has a fixed one, since its what()
// differs between standard libraries. A type derived from EAbort must stay as silent as EAbort
// itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failure,
    testing::Values(
        FailureCase{"Exception", [] { throw Exception("Bad pattern"); }, "Bad pattern."},
        FailureCase{"derived_exception", [] { throw EOutOfResources("Failed to Save Stream"); },
                    "Failed to Save Stream."},
        FailureCase{"EAbort", [] { throw EAbort("never shown"); }, std::nullopt},
        FailureCase{"derived_from_EAbort", [] { throw EMyAbort("never shown"); }, std::nullopt},
        FailureCase{"bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory."},
        FailureCase{"std_exception", [] { throw std::runtime_error("disk on fire"); },
                    "disk on fire."},
        FailureCase{"anything_else", [] { throw 42; }, "Unknown failure."},
        FailureCase{"no_failure", [] {}, std::nullopt}),
    CaseName);

TEST_F(ErrorReport, TheEntryPointShowsEvenAnAbort) {
    try {
        throw EAbort("Window not built");
    } catch (...) {
        // current_exception() is null outside a catch block, so the call has to stand in here.
        ShowException(std::current_exception());
    }
    EXPECT_EQ(OnlyBoxText(), "Window not built.");
}

}  // namespace

#pragma once

#include <concepts>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Exceptions.h"
#include "TStream.h"

// Helpers that the tests share. No Qt here: the core's tests include this too.

class TStrings;

// The lines of a list, as strings a table can hold. A template only so that the matcher's tests,
// which link no line list, can include this header.
template <std::derived_from<TStrings> List>
std::vector<std::string> LinesOf(const List& list) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i).ToString());
    return lines;
}

// Every byte of the named file; "" when it cannot be read.
inline std::string ReadFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Creates or replaces the named file with exactly `bytes`.
inline void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// The message of the Exception that `action` raises, or "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Failure reports name a table's case instead of dumping its bytes. GoogleTest looks PrintTo up
// in the namespace of the case's type only: a test file whose cases live in its unnamed
// namespace says `using ::PrintTo;` there.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Names each instance of a parameterised test after its case, for INSTANTIATE_TEST_SUITE_P.
inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.name); };

// The bytes of a text, told to be of a size of their own: a pseudo-file reports 0, a file that
// grows while it is read reports less than it holds, a pseudo-file that reports a page (sysfs)
// more.
class MisreportingStream : public TBytesStream {
  public:
    MisreportingStream(Text bytes, int64_t reported)
        : TBytesStream(std::move(bytes)), reported_(reported) {}
    int64_t Remaining() const override { return reported_; }

  private:
    int64_t reported_;
};

// A file of `reported` bytes, cut to `bytes` right after its size was first asked (a log rotated
// by copying and truncating it): from then on it reports what it holds.
class ShrinkingStream : public MisreportingStream {
  public:
    using MisreportingStream::MisreportingStream;
    int64_t Remaining() const override {
        return std::exchange(sizeAsked_, true) ? TBytesStream::Remaining()
                                               : MisreportingStream::Remaining();
    }

  private:
    mutable bool sizeAsked_ = false;
};

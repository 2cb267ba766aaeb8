#include "WindowFrame.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

// Margins in failure messages as numbers, not bytes.
void PrintTo(const QMargins& margins, std::ostream* os) {
    *os << "(" << margins.left() << ", " << margins.top() << ", " << margins.right() << ", "
        << margins.bottom() << ")";
}

namespace {

struct FrameCase {
    const char* name;
    QMargins reported;
    QMargins finished;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportedFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(ReportedFrame, CountsOnlyWhenItIsAroundTheWholeWindow) {
    EXPECT_EQ(FinishedFrame(GetParam().reported), GetParam().finished);
}

// Openbox's frame is 1 pixel at the sides, a title bar of 20 and a handle of 5 at the bottom.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReportedFrame,
    testing::Values(FrameCase{"openbox_frame", {1, 20, 1, 5}, {1, 20, 1, 5}},
                    FrameCase{"no_frame_yet", {0, 0, 0, 0}, {0, 0, 0, 0}},
                    // A theme with no borders: the title bar alone is still a frame.
                    FrameCase{"title_bar_only", {0, 20, 0, 0}, {0, 20, 0, 0}},
                    // A window of 640 by 480 in a frame still 1 by 1: taken for a frame, it
                    // would raise the smallest client size by the window's own size.
                    FrameCase{"seen_before_it_was_sized", {0, 0, -639, -479}, {0, 0, 0, 0}},
                    FrameCase{"one_side_short", {1, 20, 1, -5}, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TitleCase {
    const char* name;
    QString title;
    QString programName;
    QString shown;
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.name;
}

class TitleBar : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleBar, ShowsTheProgramsNameAfterATitleOfItsOwn) {
    EXPECT_EQ(ShownTitle(GetParam().title, GetParam().programName), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleBar,
    testing::Values(TitleCase{"dialog", "Save As", "Regular Expressions",
                              QString::fromUtf8("Save As \u2014 Regular Expressions")},
                    TitleCase{"the_programs_name_itself", "Regular Expressions",
                              "Regular Expressions", "Regular Expressions"},
                    TitleCase{"no_title", "", "Regular Expressions", ""},
                    TitleCase{"no_programs_name", "Save As", "", "Save As"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

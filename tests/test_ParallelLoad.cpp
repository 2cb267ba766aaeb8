#include "ParallelLoad.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FirstItemHeldBack.h"
#include "Memory.h"
#include "SearchSupport.h"
#include "SearchTester.h"
#include "SequentialSearch.h"
#include "TStringList.h"
#include "TestSupport.h"

using namespace std::string_literals;

namespace {

// Loads `stream` into `list` as the window opens a file: the list adopts what was read, unless
// the load was cancelled.
SearchOutcome Load(TStream& stream, TStringList& list, const CompiledPattern* pattern,
                   int64_t matchBytesLeft, Progress& progress, const PieceSizes& sizes = {},
                   StepObserver* observer = nullptr) {
    memory::Budget budget(kAnyMemory);
    LoadedText loaded =
        LoadAndSearch(stream, pattern, matchBytesLeft, budget, progress, sizes, observer);
    if (!loaded.found.cancelled) {
        list.Adopt(std::move(loaded.lines), std::move(loaded.buffers));
    }
    return std::move(loaded.found);
}

// Pieces of every small size put a piece border at every place in the text: inside a CR LF
// pair, right after a CR, inside lines longer than a piece, at empty lines and NUL bytes.
TEST(LoadAndSearch, GivesTheLinesAndMatchesOfALoadLineByLine) {
    const std::string text = RandomText(20261215, 300);
    const std::vector<std::string_view> lines = CutLines(text);
    for (const char* pattern : {"a", "b+c", "^a", "c$", "\\bx", "a\\x00"}) {
        const CompiledPattern compiled(Text(pattern), Tables());
        const std::vector<LineResult> expected = EachAlone(compiled, lines);
        ASSERT_FALSE(expected.empty()) << pattern;
        EXPECT_TRUE(SearchTester(text, compiled).Finds(expected)) << pattern;
    }
}

// The search stops at the line that no longer fits the view, exactly where a search line by
// line would have; the load goes on to the end. Bytes for matches around those that the first
// matching lines take, each with its line break, put the stop right at a line and next to it.
TEST(LoadAndSearch, StopsSearchingWhereTheMatchesNoLongerFit) {
    const std::string text = RandomText(7, 200);
    const std::vector<std::string_view> lines = CutLines(text);
    const CompiledPattern compiled(Text("a"), Tables());
    const std::vector<LineResult> expected = EachAlone(compiled, lines);
    ASSERT_GE(expected.size(), 3U);
    int64_t firstThree = 0;
    for (size_t i = 0; i < 3; ++i) {
        firstThree += static_cast<int64_t>(lines[expected[i].index].size()) + 2;
    }
    for (int64_t matchBytes :
         {int64_t{0}, int64_t{1}, firstThree - 1, firstThree, firstThree + 1, int64_t{300}}) {
        EXPECT_TRUE(SearchTester(text, compiled).MatchBytesLeft(matchBytes).Finds(expected))
            << "bytes for matches " << matchBytes;
    }
}

// The edges of a text, on every road: the last line with no line break after it (a trailing lone
// CR included), a text with no line break at all, an empty text.
TEST(LoadAndSearch, CutsTheEdgesOfATextByTheLineRule) {
    const CompiledPattern compiled(Text("a"), Tables());
    for (const std::string& text :
         std::vector<std::string>{"", "a", std::string(100, 'a'), "a\r", "\r", "\n", "a\r\n",
                                  "x\na", "x\r\na\r", "a\n\rb", "\r\r\n", "a\0b"s}) {
        const std::vector<std::string_view> lines = CutLines(text);
        EXPECT_TRUE(SearchTester(text, compiled).Finds(EachAlone(compiled, lines)))
            << testing::PrintToString(text);
    }
}

// Loads on every road: reading the stream, or taking its bytes in place. The bytes may only be
// read, and end right before a page that may not be touched: a load in place that wrote into
// them or read past their end would fault.
class LoadOnEveryRoad : public testing::TestWithParam<Offer> {
  protected:
    OfferingStream Stream(std::string_view text) const {
        return OfferingStream(ReadOnlyBytes(text), GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(, LoadOnEveryRoad, testing::ValuesIn(kEveryLoadRoad),
                         [](const auto& info) { return RoadName(info.param); });

// The first piece is the last to finish its search (its own lines, then those across its
// borders, held back), as it may be on a loaded machine: its lines and matches still come first.
// Every line matches, so that any piece merged before the first puts its match first.
TEST_P(LoadOnEveryRoad, KeepsTheOrderOfTheTextWhenTheFirstPieceIsSearchedLast) {
    const std::string text = "a0\na1\na2\na3\na4\na5\na6\n";
    const CompiledPattern compiled(Text("a"), Tables());
    OfferingStream stream = Stream(text);
    TStringList list;
    Progress progress;
    FirstItemHeldBack heldBack;
    const SearchOutcome outcome =
        Load(stream, list, &compiled, INT64_MAX, progress, {.loadBytes = 3}, &heldBack);
    EXPECT_EQ(LinesOf(list), Strings(CutLines(text)));
    ExpectSameOutcome(outcome, SearchOneByOne(CutLines(text), compiled, INT64_MAX));
}

// A runaway pattern gives up on a long line of a's that ends in b; the other lines are decided.
TEST_P(LoadOnEveryRoad, CountsTheLinesTheSearchGaveUpOn) {
    const std::string runaway = std::string(40, 'a') + "b";
    const std::string text = "aa\r\n" + runaway + "\nab\n" + runaway + "\r\naaa";
    const CompiledPattern compiled(Text("(a+)+$"), Tables());
    for (int64_t piece : {1, 4, 1 << 20}) {
        OfferingStream stream = Stream(text);
        TStringList list;
        Progress progress;
        const SearchOutcome outcome =
            Load(stream, list, &compiled, INT64_MAX, progress, {.loadBytes = piece});
        EXPECT_EQ(std::vector<LineNumber>(outcome.matching.begin(), outcome.matching.end()),
                  (std::vector<LineNumber>{0, 4}));
        EXPECT_EQ(outcome.undecided.count, 2);
        EXPECT_EQ(outcome.undecided.first, 1);
    }
}

// An empty stream may offer no bytes and no owner: no lines, and nothing to keep.
TEST(LoadAndSearch, InPlaceFromAnEmptyStreamWithoutOwner) {
    OfferingStream stream(Text(), Offer::InPlace);
    const CompiledPattern compiled(Text("a"), Tables());
    memory::Budget budget(kAnyMemory);
    Progress progress;
    const LoadedText loaded = LoadAndSearch(stream, &compiled, INT64_MAX, budget, progress);
    EXPECT_EQ(loaded.lines.Count(), 0);
    EXPECT_TRUE(loaded.buffers.empty());
    EXPECT_TRUE(loaded.found.matching.empty());
    EXPECT_FALSE(loaded.found.shrank);
}

// In place, the bytes offered are the whole text, whatever size the stream reports. Reporting
// fewer after the load is a file cut under a mapping, which reads zeros past its new end: the
// lines are those of all the bytes, and the outcome says that it shrank.
TEST(LoadAndSearch, InPlaceTakesAllTheBytesAndSaysWhenTheStreamNowReportsFewer) {
    const std::string text = RandomText(19, 500);
    const std::vector<std::string_view> lines = CutLines(text);
    const CompiledPattern compiled(Text("c"), Tables());
    const SearchOutcome expected = SearchOneByOne(lines, compiled, INT64_MAX);
    const auto size = static_cast<int64_t>(text.size());
    for (const auto offer : {Offer::InPlace, Offer::InPlaceCostlyToRead}) {
        for (int64_t reported : {int64_t{0}, size / 2, size - 1, size, size + 1}) {
            SCOPED_TRACE(RoadName(offer) + ", reported " + std::to_string(reported));
            MisreportingStream stream(ReadOnlyBytes(text), reported, offer);
            TStringList list;
            Progress progress;
            const SearchOutcome outcome =
                Load(stream, list, &compiled, INT64_MAX, progress, {.loadBytes = 97});
            EXPECT_EQ(LinesOf(list), Strings(lines));
            EXPECT_EQ(std::vector<LineNumber>(outcome.matching.begin(), outcome.matching.end()),
                      std::vector<LineNumber>(expected.matching.begin(), expected.matching.end()));
            EXPECT_EQ(outcome.shrank, reported < size);
        }
    }
}

// The reported size is a first guess: smaller (a pseudo-file says 0, a file grows) or larger (a
// pseudo-file reports a page) than the bytes there are. None of them was cut while it was read.
// (Reading only: in place, the reported size is not a guess; the test above covers it.)
TEST(LoadAndSearch, ReadsToTheEndWhateverSizeIsReported) {
    const std::string text = RandomText(11, 2000);
    const std::vector<std::string_view> lines = CutLines(text);
    const CompiledPattern compiled(Text("c"), Tables());
    const SearchOutcome expected = SearchOneByOne(lines, compiled, INT64_MAX);
    const auto size = static_cast<int64_t>(text.size());
    for (int64_t reported : {int64_t{0}, int64_t{1}, size / 2, size - 1, size + 1, 2 * size}) {
        SCOPED_TRACE("reported " + std::to_string(reported));
        MisreportingStream stream(Text(text), reported);
        TStringList list;
        Progress progress;
        const SearchOutcome outcome =
            Load(stream, list, &compiled, INT64_MAX, progress, {.loadBytes = 97});
        EXPECT_EQ(LinesOf(list), Strings(lines));
        ExpectSameOutcome(outcome, expected);
        EXPECT_FALSE(outcome.shrank);
    }
}

// A file cut while it was read, to nothing or to a part whose last line is torn: the lines read
// are kept and searched, and the outcome says that it shrank. (Reading only: in place, the bytes
// offered are all there is to load.)
TEST(LoadAndSearch, KeepsWhatWasReadOfAFileThatShrankAndSaysSo) {
    const std::string text = RandomText(13, 2000);
    const CompiledPattern compiled(Text("c"), Tables());
    const auto size = static_cast<int64_t>(text.size());
    for (const int64_t kept : {int64_t{0}, size / 3, size - 1}) {
        const std::string read = text.substr(0, static_cast<size_t>(kept));
        const std::vector<std::string_view> lines = CutLines(read);
        const SearchOutcome expected = SearchOneByOne(lines, compiled, INT64_MAX);
        for (int64_t piece : {97, 1 << 20}) {
            SCOPED_TRACE("kept " + std::to_string(kept) + ", pieces of " + std::to_string(piece));
            ShrinkingStream stream(Text(read), size);
            TStringList list;
            Progress progress;
            const SearchOutcome outcome =
                Load(stream, list, &compiled, INT64_MAX, progress, {.loadBytes = piece});
            EXPECT_EQ(LinesOf(list), Strings(lines));
            ExpectSameOutcome(outcome, expected);
            EXPECT_TRUE(outcome.shrank);
        }
    }
}

TEST_P(LoadOnEveryRoad, CancelledLeavesTheListAsItWas) {
    TStringList list;
    list.SetText(Text("kept\n"));
    OfferingStream stream = Stream(RandomText(3, 1000));
    const CompiledPattern compiled(Text("a"), Tables());
    Progress progress;
    progress.Cancellation().Cancel();
    const SearchOutcome outcome =
        Load(stream, list, &compiled, INT64_MAX, progress, {.loadBytes = 16});
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.matching.empty());
    EXPECT_EQ(LinesOf(list), std::vector<std::string>{"kept"});
}

// A view holds few lines: however many lines match, the list of them reserves capacity for no more
// than can fit, each line with its line break at least, where it would take a huge page.
TEST_P(LoadOnEveryRoad, ReservesNoMoreMatchesThanFit) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "a\n";
    const CompiledPattern compiled(Text("a"), Tables());
    constexpr int64_t matchBytes = 100;
    constexpr size_t most = matchBytes / 2 + 1;
    OfferingStream stream = Stream(text);
    memory::Budget budget(kAnyMemory);
    Progress progress;
    const LoadedText loaded = LoadAndSearch(stream, &compiled, matchBytes, budget, progress);
    // "a" and its CR LF take 3 bytes: 33 fit, and the 34th is the first that does not.
    EXPECT_EQ(loaded.found.matching.size(), 34U);
    EXPECT_LE(loaded.found.matching.capacity(), most);
    Progress again;
    const SearchOutcome found = SearchAllLines(loaded.lines, true, compiled, matchBytes, again);
    EXPECT_EQ(found.matching.size(), 34U);
    EXPECT_LE(found.matching.capacity(), most);
}

TEST_P(LoadOnEveryRoad, WithoutAPatternOnlyLoads) {
    const std::string text = RandomText(5, 100);
    OfferingStream stream = Stream(text);
    TStringList list;
    Progress progress;
    const SearchOutcome outcome = Load(stream, list, nullptr, 0, progress);
    EXPECT_EQ(LinesOf(list), Strings(CutLines(text)));
    EXPECT_TRUE(outcome.matching.empty());
    EXPECT_TRUE(list.LinesHoldNoBreaks());
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
}

// What grows with the text is weighed before it is touched: within a budget with the headroom for
// it the text loads, and one without has the load raise std::bad_alloc, as a failed allocation
// does. By reading, the bytes do not fit; in place, the index of their lines.
TEST_P(LoadOnEveryRoad, RaisesWhereTheTextDoesNotFitItsBudget) {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += "ab\n";
    const CompiledPattern compiled(Text("a"), Tables());
    constexpr int64_t kFits = memory::Budget::kSpareBytes + (1 << 20);
    constexpr int64_t kDoesNotFit = memory::Budget::kSpareBytes + (40 << 10);
    for (const int64_t headroom : {kFits, kDoesNotFit}) {
        OfferingStream stream = Stream(text);
        memory::Budget budget(headroom);
        Progress progress;
        if (headroom == kDoesNotFit) {
            EXPECT_THROW(LoadAndSearch(stream, &compiled, INT64_MAX, budget, progress),
                         std::bad_alloc);
            continue;
        }
        const LoadedText loaded = LoadAndSearch(stream, &compiled, INT64_MAX, budget, progress);
        EXPECT_EQ(loaded.lines.Count(), 20'000);
        EXPECT_EQ(loaded.found.matching.size(), 20'000u);
    }
}

// A stream read past the size it reports (a pseudo-file reports 0, a log grows) goes on in ever
// larger buffers: each is weighed before it is touched.
TEST(LoadAndSearch, ReadingPastTheReportedSizeWeighsEachLargerBuffer) {
    // Few lines, whose index takes little: the buffers are what grows.
    std::string text;
    for (int i = 0; i < 600; ++i) text += std::string(999, 'b') + "\n";
    // The first buffers fit, the larger ones that the 600 kB need do not.
    constexpr int64_t kDoesNotFit = memory::Budget::kSpareBytes + (512 << 10);
    for (const int64_t reported : {int64_t{0}, static_cast<int64_t>(text.size()) / 8}) {
        MisreportingStream stream(Text(text), reported);
        memory::Budget budget(kDoesNotFit);
        Progress progress;
        EXPECT_THROW(LoadAndSearch(stream, nullptr, 0, budget, progress), std::bad_alloc)
            << "reported " << reported;
    }
}

// Where a first read of bytes in place costs more than a copy, the lines across piece borders
// are searched in copies: without the memory for those, they are searched where they lie, and the
// load finds the same.
TEST(LoadAndSearch, InPlaceWithoutMemoryForCopiesOfLongLinesSearchesThemWhereTheyLie) {
    std::string text;
    for (char last : {'a', 'b', 'a', 'c', 'a'}) text += std::string(50'000, 'x') + last + "\n";
    const std::vector<std::string_view> lines = CutLines(text);
    const CompiledPattern compiled(Text("xa$"), Tables());
    OfferingStream stream(ReadOnlyBytes(text), Offer::InPlaceCostlyToRead);
    memory::Budget budget(memory::Budget::kSpareBytes + (4 << 10));
    Progress progress;
    const LoadedText loaded =
        LoadAndSearch(stream, &compiled, INT64_MAX, budget, progress, {.loadBytes = 4096});
    EXPECT_EQ(Strings(ViewsOf(loaded.lines)), Strings(lines));
    ExpectSameOutcome(loaded.found, SearchOneByOne(lines, compiled, INT64_MAX));
    EXPECT_TRUE(loaded.found.matchingCopies.empty());
}

// Bytes in place whose reads come short but for those of whole pieces: as where a file is cut
// under its mapping once its pieces were read. The mapping then reads zeros; here it still holds
// the text, so that a search where the lines lie tells itself from one in a short copy.
class ReadsOfLinesAcrossComeShort : public OfferingStream {
  public:
    ReadsOfLinesAcrossComeShort(Text bytes, int64_t pieceBytes)
        : OfferingStream(std::move(bytes), Offer::InPlaceCostlyToRead), pieceBytes_(pieceBytes) {}
    int64_t ReadAt(int64_t offset, char* buffer, int64_t count) const override {
        const bool piece = offset % pieceBytes_ == 0 && count <= pieceBytes_;
        return OfferingStream::ReadAt(offset, buffer, piece ? count : count / 2);
    }

  private:
    int64_t pieceBytes_;
};

// A copy of the lines across piece borders that came short holds a part of them only: they are
// searched where they lie instead, and the load finds the same. Every line here crosses a border,
// and ends past the half of its copy.
TEST(LoadAndSearch, InPlaceLinesAcrossBordersWhoseCopyCameShortAreSearchedWhereTheyLie) {
    std::string text;
    for (char last : {'a', 'b', 'a', 'c', 'a'}) text += std::string(5'000, 'x') + last + "\n";
    const std::vector<std::string_view> lines = CutLines(text);
    const CompiledPattern compiled(Text("xa$"), Tables());
    ReadsOfLinesAcrossComeShort stream(ReadOnlyBytes(text), 4096);
    memory::Budget budget(kAnyMemory);
    Progress progress;
    const LoadedText loaded =
        LoadAndSearch(stream, &compiled, INT64_MAX, budget, progress, {.loadBytes = 4096});
    EXPECT_EQ(Strings(ViewsOf(loaded.lines)), Strings(lines));
    ExpectSameOutcome(loaded.found, SearchOneByOne(lines, compiled, INT64_MAX));
}

// A piece of slow lines: the bar moves as its lines are decided, not once the piece is done.
TEST_P(LoadOnEveryRoad, ProgressMovesWhileSlowLinesAreSearched) {
    OfferingStream stream = Stream(SlowText(12));
    const CompiledPattern compiled(Text(kSlowPattern), Tables());
    TStringList list;
    Progress progress;
    const std::set<double> seen =
        FractionsSeenWhile(progress, [&] { Load(stream, list, &compiled, INT64_MAX, progress); });
    EXPECT_GE(seen.size(), 3U);
}

}  // namespace

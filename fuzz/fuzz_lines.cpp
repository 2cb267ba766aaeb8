// Cuts arbitrary bytes into lines, in one piece and in pieces as a stream is read, and joins
// them again. The first byte chooses the piece size; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "LineBreaks.h"
#include "TStringList.h"

namespace {
void Check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string_view> whole;
    SplitLines(text, [&](std::string_view line) { whole.push_back(line); });

    // The same text arriving a piece at a time must cut the same way.
    std::vector<std::string_view> pieces;
    auto add = [&](std::string_view line) { pieces.push_back(line); };
    const char* const end = text.data() + text.size();
    const char* unended = text.data();
    for (size_t filled = 0; filled < text.size();) {
        filled = std::min(filled + piece, text.size());
        unended = CutEndedLines(unended, text.data() + filled, false, add);
    }
    SplitLines(std::string_view(unended, static_cast<size_t>(end - unended)), add);
    Check(pieces == whole);

    TStringList list;
    list.SetText(Text(text));
    Check(list.Count() == static_cast<int32_t>(whole.size()));
    for (int32_t i = 0; i < list.Count(); ++i) {
        const std::string_view line = list.Strings(i).View();
        Check(line == whole[static_cast<size_t>(i)]);
        Check(line.find_first_of("\r\n") == std::string_view::npos);
    }

    // Joining and cutting again gives the same lines, also through a stream.
    TStringList again;
    TBytesStream stream(list.GetText());
    again.LoadFromStream(stream);
    Check(again.Count() == list.Count());
    for (int32_t i = 0; i < list.Count(); ++i) Check(again.Strings(i) == list.Strings(i));
    return 0;
}

// Fills the Win32 text view to its capacity with lines of each length, as a filter run does (one
// Assign), in a hidden view and in one on screen, and reads its text back; prints one row per
// case: <shown> <line length> <lines> <seconds to fill> <seconds to read>. Under Wine:
//   scripts/wine-run build-windows/bench/bench_TRichEditWindows.exe
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "TRichEdit.h"
#include "TStringList.h"

namespace {

double SecondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::printf("shown line_length lines fill_s read_s\n");
    for (const bool shown : {false, true}) {
        for (const int length : {0, 20, 99, 1000}) {
            TRichEdit edit(nullptr);
            if (shown) {
                MoveWindow(edit.Handle(), 0, 0, 640, 480, TRUE);
                ShowWindow(edit.Handle(), SW_SHOWNOACTIVATE);
            }
            TStringList master;
            const int64_t lines = kViewCapacity / JoinedLength(std::string(length, 'x'));
            for (int64_t i = 0; i < lines; ++i) master.Add(Text(std::string(length, 'x')));
            const double fill = SecondsOf([&] { edit.Lines().Assign(master); });
            const double read = SecondsOf([&] { edit.Lines().GetText(); });
            std::printf("%d %d %d %.3f %.3f\n", shown, length, edit.Lines().Count(), fill, read);
        }
    }
    return 0;
}

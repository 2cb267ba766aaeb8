/*
 * Keeps one title whole, cutting only the copy handed out.
 */
#include "TApplication.h"

#include <utility>

namespace {

// Built on first use, even during static initialisation.
std::string& TitleHeld() {
    static std::string title;
    return title;
}

}  // namespace

void TApplication::SetTitle(std::string title) {
    TitleHeld() = std::move(title);
}

std::string TApplication::Title() {
    return TitleHeld().substr(0, 255);
}

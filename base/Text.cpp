/*
 * Copies the bytes into a shared string; empty input gets no owner.
 */
#include "Text.h"

Text::Text(std::string_view bytes) {
    if (bytes.empty()) return;
    auto copy = std::make_shared<const std::string>(bytes);
    bytes_ = *copy;
    owner_ = std::move(copy);
}

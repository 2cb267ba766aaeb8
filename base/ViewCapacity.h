#pragma once

#include <cstdint>

// The most bytes that the text view holds, counted as its text is saved: each line's bytes and
// its line break, CR LF, of two. The view refuses what would take it beyond them (TRichEdit), so
// no filter run shows more matching lines than fit in them; and a load, which copies the first
// matching lines while their bytes are in the cache, copies no more than fit in them
// (LineCollector). Here, below both, so that the two cannot come apart.
inline constexpr int64_t kViewCapacity = 64 << 10;

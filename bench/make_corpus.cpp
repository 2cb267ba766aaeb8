// Writes a deterministic test corpus: the same arguments always give the same bytes.
//   make_corpus log  SIZE_MB FILE   an application log, lines of 60 to 200 bytes
//   make_corpus long SIZE_MB FILE   the same log with some very long lines (up to 2 MB)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
  public:
    // The state steps by an odd constant modulo 2^64, so it passes through every value before
    // repeating; the mixing below works on a copy and leaves the state alone.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be 0.
    uint64_t Below(uint64_t n) { return Next() % n; }
    template <size_t N>
    std::string_view Pick(const std::string_view (&items)[N]) {
        return items[Below(N)];
    }

  private:
    // The fixed start makes runs repeatable. Adding, dropping or reordering a draw changes what
    // follows it in the corpus.
    uint64_t state_ = 20261215;
};

// Repeats set the odds, as Pick weighs entries equally: INFO comes up 4 times in 8, ERROR once.
// The padding keeps each level five bytes wide.
constexpr std::string_view kLevels[] = {"INFO ", "INFO ", "INFO ", "INFO ",
                                        "DEBUG", "DEBUG", "WARN ", "ERROR"};
constexpr std::string_view kPaths[] = {"/api/v1/users",  "/api/v1/orders", "/static/app.js",
                                       "/health",        "/api/v2/search", "/login",
                                       "/api/v1/export", "/metrics"};
// Mixes UTF-8 names with one holding a lone \xEF byte, which is not valid UTF-8. The split literal
// keeps the "e" from being read as another hex digit of \x9F.
constexpr std::string_view kUsers[] = {"alice",
                                       "bob",
                                       "admin",
                                       "carol",
                                       "caf\xC3\xA9",
                                       "Gr\xC3\xBC\xC3\x9F"
                                       "e",
                                       "na\xEFve",
                                       "dave"};
constexpr std::string_view kWords[] = {"request",
                                       "served",
                                       "cache",
                                       "miss",
                                       "retry",
                                       "timeout",
                                       "omega",
                                       "alpha",
                                       "commit",
                                       "queue",
                                       "\xE2\x82\xAC"
                                       "42",
                                       "Caf\xE9",
                                       "CAFE",
                                       "done"};

// `digits` is a minimum width, filled with zeros: 7 at width 2 gives "07", while 1234 at width 1
// stays whole.
void AppendNumber(std::string& out, uint64_t value, int digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*llu", digits, static_cast<unsigned long long>(value));
    out += buffer;
}

std::string LogLine(Random& random, uint64_t lineNumber) {
    std::string line;
    uint64_t second = lineNumber / 40;
    line += "2026-12-15T";
    AppendNumber(line, second / 3600 % 24, 2);
    line += ':';
    AppendNumber(line, second / 60 % 60, 2);
    line += ':';
    AppendNumber(line, second % 60, 2);
    line += '.';
    AppendNumber(line, random.Below(1000), 3);
    line += "Z ";
    if (random.Below(8) == 0) {
        // A short heartbeat line.
        line += "DEBUG heartbeat worker-";
        AppendNumber(line, random.Below(16), 2);
        line += " ok seq=";
        AppendNumber(line, random.Below(1000000), 6 + random.Below(14));
        return line;
    }
    line += random.Pick(kLevels);
    line += " [worker-";
    AppendNumber(line, random.Below(16), 2);
    line += "] req=";
    AppendNumber(line, random.Next() % 100000000, 8);
    line += " path=";
    line += random.Pick(kPaths);
    line += " status=";
    // The second draw happens only when the first misses, so 404 comes up in about 9.8% of these
    // lines and 503 in 2%.
    line += random.Below(50) == 0 ? "503" : (random.Below(10) == 0 ? "404" : "200");
    line += " latency=";
    AppendNumber(line, random.Below(20) == 0 ? 1000 + random.Below(9000) : random.Below(1000), 1);
    line += "ms user=";
    line += random.Pick(kUsers);
    line += " msg=";
    // The final length, from 8 bytes past the prefix up to 200. A 119-byte prefix, the longest
    // these tables give, draws from 74 values and ends at 127 to 200. The prefix must stay under
    // 193 bytes, or the unsigned bound reaches zero or wraps.
    const size_t target = line.size() + 8 + random.Below(200 - line.size() - 7);
    while (line.size() < target) {
        line += random.Pick(kWords);
        line += ' ';
    }
    // Cuts the overshoot of the last word, possibly inside a multibyte character.
    line.resize(target);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus log|long SIZE_MB FILE\n");
        return 2;
    }
    const std::string_view shape = argv[1];
    // Megabytes are 2^20 bytes, so 3 becomes 3145728; text that is no number gives 0 and an empty
    // file.
    const uint64_t size = std::strtoull(argv[2], nullptr, 10) << 20;
    std::FILE* file = std::fopen(argv[3], "wb");
    if (!file) {
        std::perror(argv[3]);
        return 1;
    }
    Random random;
    uint64_t written = 0;
    // Lines are written whole, so the file can pass `size` by part of its last line.
    for (uint64_t lineNumber = 0; written < size; ++lineNumber) {
        std::string line = LogLine(random, lineNumber);
        // About one line in 2000 is grown in 32-byte pieces to a drawn length below 2 MiB; a line
        // already that long stays as it is.
        if (shape == "long" && random.Below(2000) == 0) {
            // A stack dump folded into one line: up to 2 MB.
            const uint64_t extra = random.Below(2 << 20);
            while (line.size() < extra) line += " at frame omega caf\xC3\xA9 status=200";
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file);
        written += line.size();
    }
    // Closing writes out what is still buffered, so a failure there must reach the exit code.
    return std::fclose(file) == 0 ? 0 : 1;
}

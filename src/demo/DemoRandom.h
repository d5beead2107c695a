#pragma once

#include <cstdint>

namespace vekt::demo {

// A small deterministic generator (splitmix64) keyed by a seed and up to three
// numbers, so that every record of the demo shop can be made on its own and
// always comes out the same.
class DemoRandom {
public:
    explicit DemoRandom(std::uint64_t seed, std::uint64_t a = 0, std::uint64_t b = 0,
                        std::uint64_t c = 0)
        : state_(Mix(Mix(Mix(seed ^ 0x5DEECE66DULL) ^ a) ^ (b * 0x9E3779B97F4A7C15ULL)) ^
                 (c * 0xC2B2AE3D27D4EB4FULL)) {}

    std::uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        return Mix(state_);
    }
    // 0 to n - 1; 0 when n is not positive.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<unsigned>(n)); }
    // lo to hi, both included.
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    // [0, 1)
    double Real() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

    static std::uint64_t Mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

}  // namespace vekt::demo

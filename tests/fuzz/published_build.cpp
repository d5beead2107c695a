// The version service's answer; a line naming the product is read back.
#include "FuzzInput.h"
#include "net/PublishedBuild.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = vekt::fuzz::SplitAtNul(vekt::fuzz::AsText(data, size), 2);
    vekt::ParsePublishedBuild(parts[1], parts[0]);
    const std::int32_t found = vekt::ParsePublishedBuild(parts[1], vekt::kSoftName);

    // The same answer behind a line of our own: ours is the first and wins.
    const std::int32_t number = static_cast<std::int32_t>(size * 7919 % 100000);
    const std::string answer =
        std::string("PLOVIMETRIX=") + std::to_string(number) + "\r\n" + std::string(parts[1]);
    vekt::fuzz::Require(vekt::ParsePublishedBuild(answer, vekt::kSoftName) == number,
                        "the first matching line gives the number");
    (void)found;
    return 0;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Version.h"

namespace vekt {

class PageFetcher;

// The program's own version number; a published number above it is a newer
// version. The version service counts major * 100 + minor (2.11.5 is 211):
// patch releases are not announced, so the patch number stays out.
static_assert(kVersionMinor < 100, "the minor version must fit in two digits");
inline constexpr std::int32_t CurrentBuild = kVersionMajor * 100 + kVersionMinor;
// The product identifier sent to the version service and looked up in its answer.
inline constexpr const char kSoftName[] = "plovimetrix";

// Reads the published version number from the answer of the version
// service: the value of the first line "name=value" whose name equals
// `softName` without regard to letter case (lines end at CR, LF or CR LF;
// the name is everything before the first "=", unchanged). 0 when there is
// no such line or its value is not a 32-bit integer.
std::int32_t ParsePublishedBuild(std::string_view body, std::string_view softName);

// Asks the version service at `versionInfoHost` + "/download/down.asp?softname="
// + `softName` with `fetcher` and reads the answer as above. Any failure of the
// fetch or of reading the answer gives 1.
std::int32_t FetchPublishedBuild(PageFetcher& fetcher, const std::string& versionInfoHost,
                                 const std::string& softName);

}  // namespace vekt

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vekt {

class PageFetcher;

// The marketplace text helpers. The readers never parse HTML or JSON: they
// cut values out of the raw page bytes (GBK) between start and end markers.

// The text between the first start marker and the next end marker after it,
// markers matched without regard to ASCII letter case; empty when either is
// missing (an empty start marker counts as missing).
std::string ExtractBetween(std::string_view text, std::string_view start, std::string_view end);
// The same text as a view into `text`, for cuts of megabytes that are only read.
std::string_view ViewBetween(std::string_view text, std::string_view start, std::string_view end);

int HexDigitValue(char c);                             // 0..15, or -1
int HexByteValue(std::string_view text);               // 0..255, or -1
std::string HexUtf8Decode(std::string_view hexPairs);  // gives GBK
std::string PercentUtf8Decode(std::string_view text);  // gives GBK

// The rendered text of an HTML fragment as a browser's innerText gives it,
// trimmed. UTF-8 in, UTF-8 out.
std::string HtmlToText(std::string_view html);

// Removes every byte with a code up to 32 from both ends.
std::string Trim(std::string_view text);
// The same as a view into `text`.
std::string_view TrimmedView(std::string_view text);
// An optional sign and decimal digits, leading blanks allowed; anything else
// (trailing junk included) gives `fallback`. Out of 32-bit range: `fallback`.
std::int32_t ReadWholeNumber(std::string_view text, std::int32_t fallback = 0);
// A decimal number with "." as separator; anything else gives 0.
double ReadDecimal(std::string_view text);
// Whether `part` occurs in `text` (same letter case). An empty `part` occurs
// in every text, as std::string::find has it.
bool Contains(std::string_view text, std::string_view part);
// Replaces every occurrence of `from` (same letter case) with `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// Fetches a shop or item page and takes the seller's identity out of it.
// False when the address is blank or the fetch fails (outputs unchanged);
// otherwise true, whether or not the values were found. Outputs are GBK.
bool ReadShopProfile(PageFetcher& fetcher, const std::string& address, std::string& nick,
                     std::string& userId, std::string& shopId);

}  // namespace vekt

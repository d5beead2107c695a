#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "watch/ChannelConfig.h"

namespace vekt {

// Base64(HMAC-SHA256(key, message)), through OpenSSL.
std::string HmacSha256Base64(std::string_view key, std::string_view message);
// `text` with every byte but A-Z a-z 0-9 - _ . ~ written as %XX.
std::string UrlEncode(std::string_view text);
// DingTalk's signature: Base64(HMAC-SHA256(secret, timestamp + "\n" + secret)).
std::string DingTalkSign(std::int64_t timestampMs, std::string_view secret);
// Feishu's signature: Base64(HMAC-SHA256(key = timestamp + "\n" + secret, message = "")).
std::string FeishuSign(std::int64_t timestampS, std::string_view secret);

// The most a message may hold, in bytes, as each service documents it: the
// markdown text for DingTalk (20,000) and WeCom (4,096), the whole request
// body for Feishu (20 KB). A webhook has no documented limit: 1 MB is taken
// as its limit for the benchmark's check (a digest's 30 rows are far below).
std::size_t ChannelByteLimit(ChannelKind kind);
// The most messages a channel may send in 60 s (DingTalk and WeCom 20,
// Feishu 100, webhook none: 0) and in 1 s (Feishu 5, else 0: none).
int ChannelPerMinute(ChannelKind kind);
int ChannelPerSecond(ChannelKind kind);

// One message to send: a title (DingTalk and Feishu show it; the others
// start the text with it) and lines of the service's markdown. A webhook
// channel's message is `json` as it stands.
struct ChannelText {
    std::string title;
    std::vector<std::string> lines;
    std::string json;  // webhook only: the JSON of the alerts rows
};

// The request of one message: the address (DingTalk's signed one carries
// timestamp and sign) and the JSON body.
struct ChannelRequest {
    std::string url;
    std::string body;
};

// The message's request as the channel's service documents it:
//  - dingtalk: {"msgtype":"markdown","markdown":{"title","text"}}, the
//    keyword (when set and missing) added to the title line; signed with
//    `nowMs` when the channel has a secret;
//  - wecom: {"msgtype":"markdown","markdown":{"content"}};
//  - feishu: {"msg_type":"post","content":{"post":{"zh_cn":{"title","content"}}}},
//    with "timestamp" (s) and "sign" when it has a secret;
//  - webhook: `text.json`, with "msgtype":"text" and the lines as "text"
//    beside the rows, so that an unsigned chat robot shows it as well.
ChannelRequest BuildChannelRequest(const Channel& channel, const ChannelText& text,
                                   std::int64_t nowMs);
// The part of the request that the service's limit counts (the markdown
// text, or the whole body for Feishu and webhook).
std::size_t CountedBytes(const Channel& channel, const ChannelRequest& request);

// Splits a message whose lines do not fit into parts that do, at line ends;
// a part's title says "（续 2/3）". A single line longer than a whole part
// is cut at a character boundary. Every part's counted bytes stay within the
// limit (checked by building it).
std::vector<ChannelText> SplitToLimit(const Channel& channel, const ChannelText& text,
                                      std::int64_t nowMs);

// How the service answered one post.
enum class ReplyVerdict {
    Taken,     // 2xx, and its own code (errcode / code / StatusCode) 0 or absent
    TryLater,  // too fast (429, 130101, 45009, 11232), a 5xx, or no answer
    Refused,   // bad signature, keyword, size, address: trying again will not help
};
struct ChannelReply {
    ReplyVerdict verdict = ReplyVerdict::TryLater;
    long status = 0;      // HTTP status; 0 when there was no answer
    std::string body;     // the service's own answer, as it came (cut at 2 KB)
    std::string message;  // why it failed, UTF-8; empty when taken
};
// Reads the answer of a post: `status` 0 with `transportError` when none came.
ChannelReply ReadChannelReply(long status, const std::string& body,
                              const std::string& transportError);

}  // namespace vekt

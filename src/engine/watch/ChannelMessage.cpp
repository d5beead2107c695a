/*
 * Turns a message into the HTTP request a chat service takes, splits one that is too long, and
 * reads the service's answer. SplitToLimit sizes messages by building them with
 * BuildChannelRequest and measuring them with CountedBytes; the parts it returns are plain
 * ChannelText again, each still to be built into a request. Nothing is sent or stored here, and
 * the time comes in as `nowMs`, so equal inputs give equal requests.
 */
#include "watch/ChannelMessage.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace vekt {

namespace {

// DingTalk's limit is a decimal 20,000, while Feishu's is 20 * 1024 = 20,480.
constexpr std::size_t kDingTalkLimit = 20000;
constexpr std::size_t kWeComLimit = 4096;
constexpr std::size_t kFeishuLimit = std::size_t{20} * 1024;
constexpr std::size_t kWebhookLimit = std::size_t{1024} * 1024;
constexpr std::size_t kReplyKept = 2048;

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Written without whitespace, because for Feishu every byte of the body counts against the limit.
std::string Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// How lines are joined: DingTalk's markdown needs a blank line for a break.
const char* LineBreak(ChannelKind kind) {
    return kind == ChannelKind::DingTalk ? "\n\n" : "\n";
}

// The title as the first line of the text, and the keyword where the robot
// asks for one and the message lacks it.
std::string TitleLine(const Channel& channel, const ChannelText& text, bool& keywordAdded) {
    std::string title = text.title;
    keywordAdded = false;
    if (!channel.keyword.empty() && title.find(channel.keyword) == std::string::npos) {
        // The keyword may stand in the title or in a line; only when both lack it is it put in
        // front, so "CPU high" with keyword "Vekt" becomes "Vekt CPU high". The search is
        // case-sensitive. It runs anew for each part of a split message, since each part is posted
        // by itself.
        bool inLines = false;
        for (const std::string& line : text.lines)
            if (line.find(channel.keyword) != std::string::npos) inLines = true;
        if (!inLines) {
            title = channel.keyword + " " + title;
            keywordAdded = true;
        }
    }
    return title;
}

// `title` is an output: it gets the title with any added keyword, which DingTalk's body carries a
// second time beside the text.
std::string MarkdownText(const Channel& channel, const ChannelText& text, std::string& title) {
    bool added = false;
    title = TitleLine(channel, text, added);
    const char* br = LineBreak(channel.kind);
    std::string out = (channel.kind == ChannelKind::WeCom ? "**" + title + "**" : "### " + title);
    for (const std::string& line : text.lines) out.append(br).append(line);
    return out;
}

// The address may already have a query, such as an access token: "x?a=1" is continued with "&", a
// bare "x" with "?".
std::string WithQuery(const std::string& url, const std::string& query) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

// Cuts `text` to at most `bytes`, never inside a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // `text[end]` is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut
    // would split a character, so it moves back: "ab续" is 5 bytes, and a cut at 4 steps to 3, then
    // to 2, where the character starts, leaving "ab".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string HmacSha256Base64(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    // Base64 writes 4 characters per 3 bytes begun: the 32-byte digest needs 4 * ((32 + 2) / 3) =
    // 44. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator
    // and is not in the count it returns.
    std::string out(std::size_t{4} * ((length + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest,
                                        static_cast<int>(length));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string UrlEncode(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: as a negative char, a UTF-8 byte would index kHex out of range.
    // For a Base64 signature this turns "+", "/" and "=" into %2B, %2F and %3D; a bare "+" in a
    // query is often read as a space.
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The secret serves twice, as the key and as the end of the signed message.
std::string DingTalkSign(std::int64_t timestampMs, std::string_view secret) {
    return HmacSha256Base64(secret, std::to_string(timestampMs) + "\n" + std::string(secret));
}

// Unlike DingTalk, timestamp and secret together form the key and the message is empty; swapping
// the arguments gives a signature the service refuses. The time is in seconds, not milliseconds.
std::string FeishuSign(std::int64_t timestampS, std::string_view secret) {
    return HmacSha256Base64(std::to_string(timestampS) + "\n" + std::string(secret), "");
}

std::size_t ChannelByteLimit(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::DingTalk:
            return kDingTalkLimit;
        case ChannelKind::WeCom:
            return kWeComLimit;
        case ChannelKind::Feishu:
            return kFeishuLimit;
        case ChannelKind::Webhook:
            return kWebhookLimit;
    }
    return kWebhookLimit;
}

int ChannelPerMinute(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::DingTalk:
        case ChannelKind::WeCom:
            return 20;
        case ChannelKind::Feishu:
            return 100;
        case ChannelKind::Webhook:
            return 0;
    }
    return 0;
}

int ChannelPerSecond(ChannelKind kind) {
    return kind == ChannelKind::Feishu ? 5 : 0;
}

ChannelRequest BuildChannelRequest(const Channel& channel, const ChannelText& text,
                                   std::int64_t nowMs) {
    ChannelRequest request;
    request.url = channel.url;
    std::string title;
    switch (channel.kind) {
        case ChannelKind::DingTalk: {
            const std::string markdown = MarkdownText(channel, text, title);
            QJsonObject body{{"msgtype", "markdown"},
                             {"markdown", QJsonObject{{"title", Q(title)}, {"text", Q(markdown)}}}};
            request.body = Compact(body);
            // The same `nowMs` must go into the query and the signature, as the service recomputes
            // one from the other. The signature stays out of the body, so it does not count
            // against DingTalk's limit.
            if (!channel.secret.empty())
                request.url = WithQuery(
                    channel.url, "timestamp=" + std::to_string(nowMs) +
                                     "&sign=" + UrlEncode(DingTalkSign(nowMs, channel.secret)));
            break;
        }
        case ChannelKind::WeCom: {
            const std::string markdown = MarkdownText(channel, text, title);
            request.body = Compact(QJsonObject{
                {"msgtype", "markdown"}, {"markdown", QJsonObject{{"content", Q(markdown)}}}});
            break;
        }
        case ChannelKind::Feishu: {
            bool added = false;
            title = TitleLine(channel, text, added);
            QJsonArray paragraphs;
            for (const std::string& line : text.lines)
                paragraphs.append(QJsonArray{QJsonObject{{"tag", "text"}, {"text", Q(line)}}});
            QJsonObject body{
                {"msg_type", "post"},
                {"content",
                 QJsonObject{
                     {"post", QJsonObject{{"zh_cn", QJsonObject{{"title", Q(title)},
                                                                {"content", paragraphs}}}}}}}};
            if (!channel.secret.empty()) {
                // Whole seconds, cut down: 1700000000999 ms gives 1700000000. One value feeds both
                // fields, so that they agree. Both are in the body and therefore count against
                // Feishu's limit.
                const std::int64_t seconds = nowMs / 1000;
                body.insert("timestamp", QString::number(seconds));
                body.insert("sign", Q(FeishuSign(seconds, channel.secret)));
            }
            request.body = Compact(body);
            break;
        }
        case ChannelKind::Webhook: {
            // Text that is not a JSON object yields an empty one, so the message still goes out
            // with its plain text. The inserts below replace any "msgtype" or "text" the rows'
            // object already has.
            QJsonObject body =
                QJsonDocument::fromJson(QByteArray::fromStdString(text.json)).object();
            std::string plain = text.title;
            for (const std::string& line : text.lines) plain.append("\n").append(line);
            body.insert("msgtype", "text");
            body.insert("text", QJsonObject{{"content", Q(plain)}});
            request.body = Compact(body);
            break;
        }
    }
    return request;
}

std::size_t CountedBytes(const Channel& channel, const ChannelRequest& request) {
    if (channel.kind != ChannelKind::DingTalk && channel.kind != ChannelKind::WeCom)
        return request.body.size();
    // The text is read back out of the body so that it is counted without JSON escapes: a quote is
    // 1 byte here though 2 in the body, and a Chinese character usually 3.
    const QJsonObject markdown = QJsonDocument::fromJson(QByteArray::fromStdString(request.body))
                                     .object()["markdown"]
                                     .toObject();
    const QString text =
        markdown[channel.kind == ChannelKind::DingTalk ? "text" : "content"].toString();
    return static_cast<std::size_t>(text.toUtf8().size());
}

std::vector<ChannelText> SplitToLimit(const Channel& channel, const ChannelText& text,
                                      std::int64_t nowMs) {
    const std::size_t limit = ChannelByteLimit(channel.kind);
    if (channel.kind == ChannelKind::Webhook ||
        CountedBytes(channel, BuildChannelRequest(channel, text, nowMs)) <= limit)
        return {text};
    // What a part costs before its lines (title, keyword, signature, the
    // "续" mark), measured once on an empty part; each line then costs its
    // escaped bytes and its join, with room to spare for the JSON escapes.
    ChannelText empty{text.title + "（续 00/00）", {}, {}};
    // With no lines to hold it, a keyword missing from the title is added here, so its bytes are
    // reserved for parts that need it.
    const std::size_t base = CountedBytes(channel, BuildChannelRequest(channel, empty, nowMs));
    // The test comes first because the subtraction is unsigned and would wrap. For WeCom with the
    // title "ab" and no keyword, `base` is 21, so `room` is 4096 - 21 - 64 = 4011.
    const std::size_t room = limit > base + 64 ? limit - base - 64 : limit / 2;
    // Feishu wraps each line in its own paragraph object, 26 bytes and a comma; the others add at
    // most DingTalk's two newlines.
    const std::size_t perLine = channel.kind == ChannelKind::Feishu ? 32 : 2;
    auto cost = [&](const std::string& line) {
        std::size_t escaped = line.size();
        for (const unsigned char c : line)
            if (c == '"' || c == '\\' || c < 0x20) escaped += 5;
        return escaped + perLine;
    };
    std::vector<std::vector<std::string>> parts(1);
    std::size_t used = 0;
    for (const std::string& original : text.lines) {
        // The cut scales the length by room / cost and repeats until it fits: 10,000 plain letters
        // with room 4011 cost 10,002, are cut to 4009 and then cost 4011. The rest of the line is
        // dropped, not carried into the next part.
        std::string line = original;
        // A line longer than a whole part is cut to fit one.
        while (cost(line) > room) line = CutUtf8(line, line.size() * room / cost(line) - 1);
        // With room 4011, two lines of 2000 plain bytes cost 4004 and share a part; a third opens
        // the next.
        if (used + cost(line) > room && !parts.back().empty()) {
            parts.emplace_back();
            used = 0;
        }
        parts.back().push_back(line);
        used += cost(line);
    }
    std::vector<ChannelText> out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        ChannelText part;
        part.title = text.title + "（续 " + std::to_string(i + 1) + "/" +
                     std::to_string(parts.size()) + "）";
        // The first part keeps the plain title; numbering shows from the second on, as in "（续
        // 2/3）".
        if (i == 0) part.title = text.title;
        part.lines = std::move(parts[i]);
        part.json = text.json;
        out.push_back(std::move(part));
    }
    return out;
}

ChannelReply ReadChannelReply(long status, const std::string& body,
                              const std::string& transportError) {
    ChannelReply reply;
    reply.status = status;
    reply.body = CutUtf8(body, kReplyKept);
    if (status == 0) {
        reply.verdict = ReplyVerdict::TryLater;
        reply.message = transportError.empty() ? "没有回应" : transportError;
        return reply;
    }
    // The whole body is parsed, not the shortened copy, since JSON cut at 2 KB would no longer
    // parse. An answer that is not a JSON object leaves `code` at 0, and the HTTP status alone
    // decides.
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    // The services' own codes: DingTalk and WeCom errcode/errmsg, Feishu
    // code/msg (older robots StatusCode/StatusMessage).
    long code = 0;
    QString text;
    for (const auto& [codeKey, messageKey] :
         {std::pair{"errcode", "errmsg"}, std::pair{"code", "msg"},
          std::pair{"StatusCode", "StatusMessage"}}) {
        // A code of 0 means success and does not end the search; the first nonzero code wins and
        // brings its own message.
        if (answer.contains(codeKey) && answer[codeKey].toInteger() != 0) {
            code = static_cast<long>(answer[codeKey].toInteger());
            text = answer[messageKey].toString();
            break;
        }
    }
    const bool tooFast = status == 429 || code == 130101 || code == 45009 || code == 11232;
    if (status >= 200 && status <= 299 && code == 0) {
        reply.verdict = ReplyVerdict::Taken;
        return reply;
    }
    // These services can report a failure under HTTP 200: 200 with errcode 45009 is TryLater, 200
    // with another nonzero code is Refused. A 404 without a code is Refused, a 503 TryLater.
    reply.verdict = tooFast || status >= 500 ? ReplyVerdict::TryLater : ReplyVerdict::Refused;
    reply.message = code != 0 ? "服务返回错误 " + std::to_string(code) +
                                    (text.isEmpty() ? "" : "：" + text.toStdString())
                              : "服务返回 HTTP " + std::to_string(status);
    return reply;
}

}  // namespace vekt

/*
 * Reads the notification channels from channels.conf and adds the one given by an address alone.
 * LoadChannelsWithWebhook calls LoadChannels, which checks the file's permissions before
 * ParseChannels goes through its text line by line. Faults are returned in `problem`, not thrown,
 * and one fault in the file leaves out all of its channels. Addresses and keys are masked before
 * they get into a parsing fault. The file also holds the arithmetic of quiet hours, in minutes of
 * the day.
 */
#include "watch/ChannelConfig.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "text/AsciiCase.h"

namespace vekt {

namespace {

// Includes the carriage return so that files with Windows line ends read the same. The newline is
// missing because lines are already split at it.
constexpr std::string_view kSpaces = " \t\r";

// Returns a view into the caller's text, which must live as long as the result is used.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpaces);
    return text.substr(first, last - first + 1);
}

bool IsHttpAddress(std::string_view url) {
    const std::string lower = AsciiLower(url.substr(0, 8));
    const std::size_t scheme = lower.rfind("https://", 0) == 0  ? 8
                               : lower.rfind("http://", 0) == 0 ? 7
                                                                : 0;
    // Something must follow the scheme, and it may not be another slash, which would mean an empty
    // host.
    return scheme > 0 && url.size() > scheme && url.find_first_of(" \t\r\n") == url.npos &&
           url[scheme] != '/';
}

// Takes exactly HH:MM, so "7:30" is refused and "07:30" gives 450. `minutes` is written only on
// success.
bool ParseClock(std::string_view text, int& minutes) {
    if (text.size() != 5 || text[2] != ':') return false;
    for (const std::size_t i : {0u, 1u, 3u, 4u})
        if (text[i] < '0' || text[i] > '9') return false;
    const int h = (text[0] - '0') * 10 + (text[1] - '0');
    const int m = (text[3] - '0') * 10 + (text[4] - '0');
    if (h > 23 || m > 59) return false;
    minutes = h * 60 + m;
    return true;
}

std::string LineFault(int line, const std::string& what) {
    return "channels.conf 第 " + std::to_string(line) + " 行：" + what;
}

// Why a finished section cannot be used; empty when it can.
std::string CheckSection(const Channel& channel, bool hasKind, int line) {
    // hasKind comes from the parser, as the kind field alone cannot show whether the file set it.
    if (!hasKind) return LineFault(line, "[" + channel.name + "] 没有 kind");
    if (channel.url.empty()) return LineFault(line, "[" + channel.name + "] 没有 url");
    return {};
}

}  // namespace

const char* ChannelKindName(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::DingTalk:
            return "dingtalk";
        case ChannelKind::WeCom:
            return "wecom";
        case ChannelKind::Feishu:
            return "feishu";
        case ChannelKind::Webhook:
            return "webhook";
    }
    return "webhook";
}

std::optional<ChannelKind> ParseChannelKind(std::string_view name) {
    for (const ChannelKind kind :
         {ChannelKind::DingTalk, ChannelKind::WeCom, ChannelKind::Feishu, ChannelKind::Webhook})
        if (EqualsIgnoringAsciiCase(name, ChannelKindName(kind))) return kind;
    return std::nullopt;
}

bool QuietHours::Holds(int minuteOfDay) const {
    // Equal ends mean no quiet time at all, not a whole day.
    if (from == to) return false;
    // The start belongs to the span and the end does not. When from is later than to, the span
    // runs over midnight: 22:00-07:30 is 1320 to 450 and holds at 1380 (23:00) and at 60 (01:00),
    // but not at 450.
    return from < to ? minuteOfDay >= from && minuteOfDay < to
                     : minuteOfDay >= from || minuteOfDay < to;
}

int QuietHours::MinutesLeft(int minuteOfDay) const {
    if (!Holds(minuteOfDay)) return 0;
    // Adding a day before the remainder handles spans over midnight: at 23:00 with an end of 07:30
    // it is 450 - 1380 + 1440 = 510 minutes.
    return (to - minuteOfDay + 24 * 60) % (24 * 60);
}

// Splits at the first dash and allows spaces around both times. Whether from is before to is not
// checked, since both orders mean something to Holds.
std::optional<QuietHours> ParseQuietHours(std::string_view text) {
    text = Trim(text);
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    QuietHours span;
    if (!ParseClock(Trim(text.substr(0, dash)), span.from) ||
        !ParseClock(Trim(text.substr(dash + 1)), span.to))
        return std::nullopt;
    return span;
}

// The name must match exactly. The pointer leads into `channels` and is lost when that list
// changes.
const Channel* ChannelsFile::Find(std::string_view name) const {
    for (const Channel& channel : channels)
        if (channel.name == name) return &channel;
    return nullptr;
}

std::string DefaultChannelsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules call for an absolute path here, so a relative or empty value falls back to the
    // home directory.
    if (config && *config == '/') return std::string(config) + "/vekt/channels.conf";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/vekt/channels.conf";
}

ChannelsFile ParseChannels(std::string_view text) {
    ChannelsFile file;
    file.found = true;
    // Filled apart from `file` and moved over only at the end, so a fault anywhere returns a file
    // without channels.
    std::vector<Channel> channels;
    // Points into `channels`, whose growth can move its elements, so it is set anew after every
    // push_back.
    Channel* current = nullptr;
    bool hasKind = false;
    int sectionLine = 0;
    // Masks the message with the channels read so far, since a faulty line may quote one of their
    // addresses or keys.
    auto fail = [&](std::string why) {
        file.problem = MaskChannelSecrets(std::move(why), channels);
        return file;
    };
    int lineNo = 0;
    std::size_t start = 0;
    // The test includes the size itself, so a last line without a newline is read; `start` then
    // moves past the end and the loop stops.
    while (start <= text.size()) {
        // min turns "not found" into the end of the text.
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail(LineFault(lineNo, "节名缺少“]”"));
            // A new header closes the section before it, which is only now known to be complete.
            // The fault names the line of that section's header.
            if (current) {
                if (auto why = CheckSection(*current, hasKind, sectionLine); !why.empty())
                    return fail(why);
            }
            // The line has at least two characters here, as a lone "[" does not end in "]".
            const std::string name(Trim(line.substr(1, line.size() - 2)));
            if (name.empty() || name.find_first_of(" \t") != std::string::npos)
                return fail(LineFault(lineNo, "通道名不能为空或含空格"));
            // LoadChannelsWithWebhook adds its channel under this name, so the file may not use
            // it.
            if (name == kAlertWebhookChannel)
                return fail(LineFault(lineNo, std::string(kAlertWebhookChannel) + " 是保留名"));
            for (const Channel& other : channels)
                if (other.name == name) return fail(LineFault(lineNo, "通道 [" + name + "] 重复"));
            channels.push_back(Channel{});
            current = &channels.back();
            current->name = name;
            hasKind = false;
            sectionLine = lineNo;
            continue;
        }
        // Only the first "=" separates, so an address may have more of them in its query.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return fail(LineFault(lineNo, "不是“键 = 值”，也不是“[通道名]”"));
        if (!current) return fail(LineFault(lineNo, "键值写在任何“[通道名]”之前"));
        // Keys are read without regard to case. A key given twice in a section keeps its last
        // value.
        const std::string key = AsciiLower(Trim(line.substr(0, equals)));
        const std::string value(Trim(line.substr(equals + 1)));
        if (key == "kind") {
            const auto kind = ParseChannelKind(value);
            if (!kind)
                return fail(LineFault(lineNo, "未知的 kind “" + value +
                                                  "”（可用 dingtalk、wecom、feishu、webhook）"));
            current->kind = *kind;
            hasKind = true;
        } else if (key == "url") {
            // Stored before it is checked, so that `fail` already knows the address and can mask
            // it.
            current->url = value;
            if (!IsHttpAddress(value))
                return fail(
                    LineFault(lineNo, "url “" + MaskAddress(value) + "” 不是 http 或 https 地址"));
        } else if (key == "secret") {
            if (value.find_first_of(" \t") != std::string::npos)
                return fail(LineFault(lineNo, "secret 含有空格（复制时多带了字符？）"));
            current->secret = value;
        } else if (key == "keyword") {
            current->keyword = value;
        } else if (key == "quiet") {
            current->quiet = ParseQuietHours(value);
            if (!current->quiet)
                return fail(LineFault(lineNo, "quiet 应写作 HH:MM-HH:MM，例如 22:00-07:30"));
        } else {
            return fail(LineFault(lineNo, "未知的键 “" + key + "”"));
        }
    }
    // The last section has no header after it to close it, so it is checked here.
    if (current) {
        if (auto why = CheckSection(*current, hasKind, sectionLine); !why.empty()) return fail(why);
    }
    // Checked after all lines are read, because a section may give its secret or keyword before
    // its kind.
    for (const Channel& channel : channels) {
        const bool signs =
            channel.kind == ChannelKind::DingTalk || channel.kind == ChannelKind::Feishu;
        if (!channel.secret.empty() && !signs)
            return fail("channels.conf：[" + channel.name + "] 的 kind " +
                        ChannelKindName(channel.kind) + " 不用 secret");
        if (!channel.keyword.empty() && channel.kind != ChannelKind::DingTalk)
            return fail("channels.conf：[" + channel.name + "] 只有 dingtalk 用 keyword");
    }
    file.channels = std::move(channels);
    return file;
}

ChannelsFile LoadChannels(const std::string& path) {
    ChannelsFile file;
    file.path = path;
    struct stat info {};
    // A missing file is a normal state: `found` stays false and no problem is set.
    if (::stat(path.c_str(), &info) != 0) return file;  // no file: no channels
    file.found = true;
    // Any right for the group or others is refused: 0640 leaves 040 after the mask, 0600 leaves 0.
    // The file is not opened in that case.
    if ((info.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        file.problem = path + " 的权限是 " + mode +
                       "，本人以外的用户也能访问；通道地址含访问密钥，请执行 chmod 600 " + path +
                       "，在此之前不使用任何通道";
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened shows here, as the stream is already in a failed state
    // before the copy.
    if (!in) {
        file.problem = path + " 无法读取";
        return file;
    }
    ChannelsFile parsed = ParseChannels(text.str());
    // ParseChannels sees only the text, so the path has to be set on its result.
    parsed.path = path;
    return parsed;
}

ChannelsFile LoadChannelsWithWebhook(const std::string& alertWebhook, const std::string& path) {
    ChannelsFile file = LoadChannels(path);
    if (alertWebhook.empty()) return file;
    if (!IsHttpAddress(alertWebhook)) {
        const std::string why = std::string(kAlertWebhookChannel) + " “" +
                                MaskAddress(alertWebhook) + "” 不是 http 或 https 地址";
        // A fault of the file is kept and the address's fault is added behind it, so the user sees
        // both.
        file.problem = file.problem.empty() ? why : file.problem + "；" + why;
        return file;
    }
    Channel hook;
    hook.name = kAlertWebhookChannel;
    hook.kind = ChannelKind::Webhook;
    hook.url = alertWebhook;
    // Added even when the file had a problem, so the webhook still works then while `problem` goes
    // on reporting the file.
    file.channels.push_back(std::move(hook));
    return file;
}

// Makes an address fit to show: user data, the query and a long last path part become "***", while
// the scheme, the host and the rest of the path stay recognisable.
std::string MaskAddress(std::string_view url) {
    std::string out(url);
    const auto scheme = out.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const auto pathStart = out.find_first_of("/?#", hostStart);
    // The search for "@" ends where the path begins, so one inside the path or query is not taken
    // for user data.
    const auto at = out.rfind('@', pathStart == std::string::npos ? out.size() : pathStart);
    if (at != std::string::npos && at >= hostStart) out.replace(hostStart, at - hostStart, "***");
    // Looked up only now, because the replacement above may have moved it.
    const auto query = out.find('?');
    if (query != std::string::npos) out.replace(query + 1, std::string::npos, "***");
    // A robot whose key is the last part of its path (WeCom's is in the
    // query, Feishu's is the path): the last part is masked too.
    const auto lastSlash = out.rfind('/', query == std::string::npos ? out.size() : query);
    const auto hostEnd = out.find('/', hostStart);
    if (lastSlash != std::string::npos && hostEnd != std::string::npos && lastSlash > hostEnd) {
        const auto partEnd = out.find('?', lastSlash);
        const std::size_t length =
            (partEnd == std::string::npos ? out.size() : partEnd) - lastSlash - 1;
        if (length > 8) out.replace(lastSlash + 1, length, "***");
    }
    return out;
}

std::string MaskChannelSecrets(std::string text, const std::vector<Channel>& channels) {
    auto replaceAll = [&](const std::string& what, const std::string& with) {
        if (what.size() < 4) return;  // too short to be a key, and would hit words
        // The search goes on behind the inserted text. An address with nothing to mask is replaced
        // by itself and would otherwise be found again without end.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
            text.replace(at, what.size(), with), at += with.size();
    };
    for (const Channel& channel : channels) {
        // The whole address goes first, while the text still has it in one piece; masking its key
        // beforehand would keep it from being found.
        replaceAll(channel.url, MaskAddress(channel.url));
        replaceAll(channel.secret, "***");
        // The key alone, as an error message might quote it.
        const auto query = channel.url.find('?');
        if (query != std::string::npos) {
            std::string_view rest(channel.url);
            rest.remove_prefix(query + 1);
            while (!rest.empty()) {
                const auto amp = rest.find('&');
                const std::string_view pair = rest.substr(0, amp);
                const auto eq = pair.find('=');
                if (eq != std::string_view::npos)
                    replaceAll(std::string(pair.substr(eq + 1)), "***");
                if (amp == std::string_view::npos) break;
                rest.remove_prefix(amp + 1);
            }
        }
        // Without a query this searches from the end of the address; with one, slashes inside the
        // query are left out.
        const auto lastSlash = channel.url.rfind('/', query);
        if (lastSlash != std::string::npos) {
            const std::string part = channel.url.substr(
                lastSlash + 1,
                (query == std::string::npos ? channel.url.size() : query) - lastSlash - 1);
            // The same length limit as in MaskAddress, so a common word such as "send" is not
            // struck out of the message.
            if (part.size() > 8) replaceAll(part, "***");
        }
    }
    return text;
}

}  // namespace vekt

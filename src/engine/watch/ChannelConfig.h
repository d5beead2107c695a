#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vekt {

// The services a channel can post to.
enum class ChannelKind { DingTalk, WeCom, Feishu, Webhook };

// "dingtalk", "wecom", "feishu", "webhook".
const char* ChannelKindName(ChannelKind kind);
std::optional<ChannelKind> ParseChannelKind(std::string_view name);

// A span of the day during which a channel's messages wait ("22:00-07:30"
// runs over midnight). Minutes since midnight, local time.
struct QuietHours {
    int from = 0, to = 0;
    // Whether `minuteOfDay` (0..1439) falls inside; a span whose ends are
    // equal holds no minute.
    bool Holds(int minuteOfDay) const;
    // Minutes from `minuteOfDay` until the span ends (0 when outside it).
    int MinutesLeft(int minuteOfDay) const;
};
// Reads "HH:MM-HH:MM"; none for anything else.
std::optional<QuietHours> ParseQuietHours(std::string_view text);

// The name that the channel of VEKT_ALERT_WEBHOOK goes by (in AlertLog.Channel
// and the log); channels.conf may not use it for a section.
inline constexpr const char* kAlertWebhookChannel = "VEKT_ALERT_WEBHOOK";

// One [name] section of channels.conf.
struct Channel {
    std::string name;  // kAlertWebhookChannel for the one of VEKT_ALERT_WEBHOOK
    ChannelKind kind = ChannelKind::Webhook;
    std::string url;
    std::string secret;   // dingtalk, feishu: the signing secret; empty: unsigned
    std::string keyword;  // dingtalk: a word every message must hold; empty: none
    std::optional<QuietHours> quiet;
};

// What reading channels.conf came to. A file that cannot be used gives no
// channel at all and says why in `problem` (UTF-8, addresses and secrets
// masked): half a file could send alerts to the wrong group.
struct ChannelsFile {
    std::string path;
    bool found = false;
    std::vector<Channel> channels;
    std::string problem;
    const Channel* Find(std::string_view name) const;
};

// $XDG_CONFIG_HOME/vekt/channels.conf, or ~/.config/vekt/channels.conf.
std::string DefaultChannelsPath();

// Reads the INI text of channels.conf: "[name]" sections with kind, url,
// secret, keyword and quiet; "#" and ";" start comment lines. Every fault
// (a line that is neither, an unknown key or kind, a url that is not http(s),
// a secret or keyword given to a kind that takes none, a secret with spaces)
// names its line.
ChannelsFile ParseChannels(std::string_view text);
// Reads the file at `path` (absent: no channels, no problem). It is refused
// when anyone but its owner may read or write it (mode wider than 0600), as
// ssh refuses a private key: the addresses carry the robots' access keys.
ChannelsFile LoadChannels(const std::string& path = DefaultChannelsPath());

// The channels of the file, and VEKT_ALERT_WEBHOOK (when set) as an unnamed
// webhook channel after them.
ChannelsFile LoadChannelsWithWebhook(const std::string& alertWebhook,
                                     const std::string& path = DefaultChannelsPath());

// An address as it may be shown: scheme, host and path, with the query (the
// access token) and any user or password replaced by "***".
std::string MaskAddress(std::string_view url);
// `text` with every channel's address, secret and access token replaced by
// its masked form, for log lines and error messages that may quote them.
std::string MaskChannelSecrets(std::string text, const std::vector<Channel>& channels);

}  // namespace vekt

// Channels: channels.conf and its faults, the services' shapes and signatures
// against the fake robot, their replies, and long messages cut at line ends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>

#include "support/FakeRobot.h"
#include "watch/AlertWebhook.h"
#include "watch/ChannelConfig.h"
#include "watch/ChannelMessage.h"

namespace vekt::testing {
namespace {

// Follows a channel from its text in the settings file to a message taken by the service. Parsing
// and masking are tested on plain strings and temporary files, signing on fixed inputs, and
// replies on canned answers. The service tests build a signed request, post it to a fake robot on
// this machine and read the verdict from its reply. Splitting is checked both there and by
// measuring the built requests. The wall clock is read here because the robot refuses a signature
// whose timestamp is too old.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes to the same path on each call, replacing the content. The stream is a temporary, closed
// at the end of its statement, so the text is on file before the mode changes. Setting the mode
// explicitly keeps the result independent of the umask.
std::string WriteFile(const QTemporaryDir& dir, const std::string& text, mode_t mode) {
    const std::string path = QDir(dir.path()).filePath("channels.conf").toStdString();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
}

// The text mixes the accepted styles on purpose: spaces around the equals sign or none, both
// comment marks, CRLF line ends in one section and a kind written with a capital.
TEST(ChannelsConf, ReadsEachKindAndItsSettings) {
    const ChannelsFile file = ParseChannels(
        "# the team's robots\n"
        "[ops]\nkind = dingtalk\nurl = "
        "https://oapi.dingtalk.com/robot/send?access_token=abc123def456\n"
        "secret = SECabc\nkeyword = 监控\nquiet = 22:00-07:30\n\n"
        "[client-a]\nkind=wecom\nurl=https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k1\n"
        "; feishu\n[fs]\r\nkind = Feishu\r\nurl = "
        "https://open.feishu.cn/open-apis/bot/v2/hook/tok\r\n"
        "[hook]\nkind = webhook\nurl = http://127.0.0.1:9/hook\n");
    ASSERT_TRUE(file.problem.empty()) << file.problem;
    ASSERT_EQ(file.channels.size(), 4u);
    const Channel& ops = file.channels[0];
    EXPECT_EQ(ops.kind, ChannelKind::DingTalk);
    EXPECT_EQ(ops.secret, "SECabc");
    EXPECT_EQ(ops.keyword, "监控");
    // The quiet hours are optional, so their presence is asserted before they are read.
    ASSERT_TRUE(ops.quiet);
    // Times are minutes from midnight. The window 22:00-07:30 runs from 1320 to 450 and so wraps
    // past midnight: 23:00 is inside, 07:29 is inside, and 07:30 is outside because the end does
    // not count.
    EXPECT_TRUE(ops.quiet->Holds(23 * 60));
    EXPECT_TRUE(ops.quiet->Holds(7 * 60 + 29));
    EXPECT_FALSE(ops.quiet->Holds(7 * 60 + 30));
    // From 23:00 there is one hour to midnight and seven and a half after it, 510 minutes in all.
    EXPECT_EQ(ops.quiet->MinutesLeft(23 * 60), 8 * 60 + 30);
    EXPECT_EQ(file.channels[2].kind, ChannelKind::Feishu);
    EXPECT_EQ(file.Find("hook")->kind, ChannelKind::Webhook);
}

// One fault refuses the whole file: no channel is returned, even if other sections would parse.
TEST(ChannelsConf, RefusesAFileWithAFaultAndSaysWhereWithoutTheKeys) {
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    // The token is an easily found marker. It sits in the address shared by many cases, so that
    // any message quoting the address would be caught.
    const std::string url =
        "url = https://oapi.dingtalk.com/robot/send?access_token=SECRETTOKEN99\n";
    // Each case holds the fault it is named for and a fragment the message must contain. The
    // non-http address carries the marker too, since a message about a bad address is the
    // likeliest to quote it. "22-7" is refused because quiet hours need minutes as well.
    const Case cases[] = {
        {"not INI", "{\"channels\": []}\n", "第 1 行"},
        {"unknown kind", "[a]\nkind = slack\n" + url, "未知的 kind"},
        {"missing url", "[a]\nkind = dingtalk\n", "没有 url"},
        {"missing kind", "[a]\n" + url, "没有 kind"},
        {"non-http url", "[a]\nkind = webhook\nurl = ftp://x/SECRETTOKEN99\n", "不是 http"},
        {"secret with spaces", "[a]\nkind = dingtalk\n" + url + "secret = SEC abc\n",
         "secret 含有空格"},
        {"secret for wecom", "[a]\nkind = wecom\n" + url + "secret = SECabc\n", "不用 secret"},
        {"bad quiet", "[a]\nkind = dingtalk\n" + url + "quiet = 22-7\n", "quiet"},
        {"unknown key", "[a]\nkind = dingtalk\n" + url + "token = x\n", "未知的键"},
        {"key before section", "kind = dingtalk\n", "之前"},
        {"twice", "[a]\nkind = wecom\n" + url + "[a]\nkind = wecom\n" + url, "重复"},
    };
    for (const Case& c : cases) {
        const ChannelsFile file = ParseChannels(c.text);
        EXPECT_TRUE(file.channels.empty()) << c.name;
        EXPECT_NE(file.problem.find(c.says), std::string::npos) << c.name << ": " << file.problem;
        EXPECT_EQ(file.problem.find("SECRETTOKEN99"), std::string::npos) << c.name;
    }
}

TEST(ChannelsConf, AFileOthersMayReadIsRefusedAsSshRefusesAKey) {
    QTemporaryDir dir;
    const std::string text = "[a]\nkind = webhook\nurl = http://127.0.0.1:9/hook\n";
    // Each of these modes gives the group or others some access, if only to read. The message must
    // also name the command that cures it.
    for (const mode_t mode : {0644, 0640, 0604, 0660}) {
        const ChannelsFile file = LoadChannels(WriteFile(dir, text, mode));
        EXPECT_TRUE(file.channels.empty()) << std::oct << mode;
        EXPECT_NE(file.problem.find("chmod 600"), std::string::npos) << file.problem;
    }
    // 0400 has to come last: each round writes the same file again, and an owner without write
    // permission could not reopen it.
    for (const mode_t mode : {0600, 0400}) {
        const ChannelsFile file = LoadChannels(WriteFile(dir, text, mode));
        EXPECT_EQ(file.channels.size(), 1u) << std::oct << mode << file.problem;
    }
    // A missing file is not a fault. It is reported as not found with no problem text, so a caller
    // can tell "no channels set up" from "channels set up wrongly".
    const ChannelsFile none = LoadChannels(QDir(dir.path()).filePath("absent.conf").toStdString());
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.problem.empty());
}

TEST(ChannelsConf, AddressesAreMaskedWhereverTheyAreShown) {
    // What is hidden depends on where the key sits: the whole query, the last part of a hook path,
    // or the user and password before the host. The rest stays, so the service can still be
    // recognised, and a short path such as "/hook" is kept.
    EXPECT_EQ(MaskAddress("https://oapi.dingtalk.com/robot/send?access_token=abc"),
              "https://oapi.dingtalk.com/robot/send?***");
    EXPECT_EQ(MaskAddress("https://open.feishu.cn/open-apis/bot/v2/hook/0123456789abcdef"),
              "https://open.feishu.cn/open-apis/bot/v2/hook/***");
    EXPECT_EQ(MaskAddress("http://user:pw@host:1/hook"), "http://***@host:1/hook");
    Channel c;
    c.url = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=KEY0123456";
    c.secret = "SECsecretvalue";
    // The key appears twice, inside the address and on its own. Masking the address alone would
    // leave the second one readable, so the key value has to be replaced as well.
    const std::string masked = MaskChannelSecrets(
        "posting to " + c.url + " failed; key KEY0123456, secret SECsecretvalue", {c});
    EXPECT_EQ(masked.find("KEY0123456"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("SECsecretvalue"), std::string::npos) << masked;
}

TEST(ChannelSigning, MatchesTheServicesDocumentedFormula) {
    // Worked out apart (Python's hmac, hashlib and base64) for these inputs.
    EXPECT_EQ(DingTalkSign(1700000000000, "SECabc123"),
              "N5P09a4+p1AMJIJWnIvQd2Yxw9+fu/oEBnPrjCcsLXk=");
    // Base64 can contain plus, slash and equals signs. In a query a bare plus may be read as a
    // space and spoil the signature, so they become %2B, %2F and %3D.
    EXPECT_EQ(UrlEncode(DingTalkSign(1700000000000, "SECabc123")),
              "N5P09a4%2Bp1AMJIJWnIvQd2Yxw9%2Bfu%2FoEBnPrjCcsLXk%3D");
    // Feishu signs a time in seconds, while the DingTalk call above takes milliseconds for the
    // same moment.
    EXPECT_EQ(FeishuSign(1700000000, "feishuSecret"),
              "s1kXC05eKiEHuyy1iNXgtQd2PntVWKcAeZLZlUt2XGA=");
}

ChannelText Text(std::size_t lines, std::size_t width = 20) {
    ChannelText t;
    t.title = "Vekt 提醒：测试店（" + std::to_string(lines) + " 条）";
    for (std::size_t i = 0; i < lines; ++i)
        t.lines.push_back("- 第" + std::to_string(i) + "行 " + std::string(width, 'x') +
                          " \"引号\"");
    return t;
}

// Goes the full way of one message: build, post, read the reply. The time is a parameter so that a
// case can sign with an old one.
ChannelReply PostTo(const Channel& channel, const ChannelText& text, std::int64_t ms) {
    const ChannelRequest request = BuildChannelRequest(channel, text, ms);
    const PostAnswer answer =
        AlertWebhook::PostJson(request.url, request.body, std::chrono::seconds(10));
    return ReadChannelReply(answer.status, answer.body, answer.error);
}

// Each service's contract as a table: the shape and signature it takes, and
// its own code for each fault.
TEST(ChannelServices, EachServiceTakesItsShapeAndRefusesWithItsOwnCodes) {
    // The secrets and the keyword are set on the robot, so it checks them; the cases below then
    // send the right or a wrong one.
    FakeRobot::Settings rs;
    rs.dingtalkSecret = "SECdingtalk0001";
    rs.dingtalkKeyword = "监控";
    rs.feishuSecret = "feishu0001";
    FakeRobot robot(rs);
    // Builds a channel that points at the robot. The last branch of the address choice takes any
    // other kind as Feishu, so only the three services may be passed.
    const auto channel = [&](ChannelKind kind, std::string secret = {}, std::string keyword = {}) {
        Channel c;
        c.name = ChannelKindName(kind);
        c.kind = kind;
        c.url = kind == ChannelKind::DingTalk ? robot.DingTalkUrl()
                : kind == ChannelKind::WeCom  ? robot.WeComUrl()
                                              : robot.FeishuUrl();
        c.secret = std::move(secret);
        c.keyword = std::move(keyword);
        return c;
    };
    const std::int64_t now = NowMs();
    // Two hours back, 7 200 000 ms. The signature is correct for that time, so it is the age that
    // gets refused.
    const std::int64_t stale = now - 2 * 3600 * 1000;
    struct Case {
        const char* name;
        Channel channel;
        ChannelText text;
        std::int64_t ms;
        ReplyVerdict verdict;
        const char* code;
    };
    // DingTalk answers 310000 for a bad signature, an old timestamp and a missing keyword alike,
    // so the cases change one thing at a time. Sizes are picked to pass the limits: 400 lines at
    // width 60 come to about 32 000 bytes, and 100 lines at width 40 to about 6000 against WeCom's
    // 4096.
    const Case cases[] = {
        {"dingtalk good", channel(ChannelKind::DingTalk, rs.dingtalkSecret, "监控"), Text(3), now,
         ReplyVerdict::Taken, ""},
        {"dingtalk bad signature", channel(ChannelKind::DingTalk, "SECwrong", "监控"), Text(3), now,
         ReplyVerdict::Refused, "310000"},
        {"dingtalk stale timestamp", channel(ChannelKind::DingTalk, rs.dingtalkSecret, "监控"),
         Text(3), stale, ReplyVerdict::Refused, "310000"},
        {"dingtalk missing keyword", channel(ChannelKind::DingTalk, rs.dingtalkSecret), Text(3),
         now, ReplyVerdict::Refused, "310000"},
        {"dingtalk over the limit", channel(ChannelKind::DingTalk, rs.dingtalkSecret, "监控"),
         Text(400, 60), now, ReplyVerdict::Refused, "460101"},
        {"wecom good", channel(ChannelKind::WeCom), Text(3), now, ReplyVerdict::Taken, ""},
        {"wecom over the limit", channel(ChannelKind::WeCom), Text(100, 40), now,
         ReplyVerdict::Refused, "40058"},
        {"feishu good", channel(ChannelKind::Feishu, rs.feishuSecret), Text(3), now,
         ReplyVerdict::Taken, ""},
        {"feishu bad signature", channel(ChannelKind::Feishu, "wrong"), Text(3), now,
         ReplyVerdict::Refused, "19021"},
        {"feishu stale timestamp", channel(ChannelKind::Feishu, rs.feishuSecret), Text(3), stale,
         ReplyVerdict::Refused, "19021"},
        {"feishu over the limit", channel(ChannelKind::Feishu, rs.feishuSecret), Text(400, 60), now,
         ReplyVerdict::Refused, "9499"},
    };
    for (const Case& c : cases) {
        const ChannelReply reply = PostTo(c.channel, c.text, c.ms);
        EXPECT_EQ(reply.verdict, c.verdict) << c.name << ": " << reply.message << " " << reply.body;
        // Cases that are taken have an empty code, which is found in any text, so this line checks
        // only the refusals.
        EXPECT_NE(reply.message.find(c.code), std::string::npos) << c.name << ": " << reply.message;
        // Cut at line ends, the same message is taken whole.
        if (std::string(c.name).find("over the limit") != std::string::npos) {
            const std::vector<ChannelText> parts = SplitToLimit(c.channel, c.text, now);
            EXPECT_GT(parts.size(), 1u) << c.name;
            for (const ChannelText& part : parts)
                EXPECT_EQ(PostTo(c.channel, part, now).verdict, ReplyVerdict::Taken) << c.name;
        }
    }
    const auto taken = robot.Taken();
    ASSERT_FALSE(taken.empty());
    // The first message taken is the good DingTalk one, as it is the first case; moving it in the
    // table would break the checks below.
    const QJsonObject ding =
        QJsonDocument::fromJson(QByteArray::fromStdString(taken[0].body)).object();
    EXPECT_EQ(ding["msgtype"].toString(), "markdown");
    // The title from the helper begins with "Vekt", so a title beginning with the keyword shows
    // that building the request put it there.
    EXPECT_TRUE(ding["markdown"].toObject()["title"].toString().startsWith("监控"));
    // DingTalk's time and signature travel in the address, not in the body.
    EXPECT_NE(taken[0].target.find("&timestamp="), std::string::npos);
}

// A burst over the limit must be read as a reason to wait, not as a refusal, since the same
// message can succeed later.
TEST(ChannelServices, TooFastIsTheServicesOwnCodeAndMeansTryLater) {
    FakeRobot robot({});
    struct Case {
        ChannelKind kind;
        std::string url;
        int allowed;  // in a burst
        const char* code;
    };
    // The robot's allowance differs by service: the 21st message in a burst is turned away for
    // DingTalk and WeCom, the 6th for Feishu.
    const Case cases[] = {{ChannelKind::DingTalk, robot.DingTalkUrl(), 20, "130101"},
                          {ChannelKind::WeCom, robot.WeComUrl(), 20, "45009"},
                          {ChannelKind::Feishu, robot.FeishuUrl(), 5, "11232"}};
    for (const Case& c : cases) {
        Channel channel;
        channel.kind = c.kind;
        channel.url = c.url;
        // The messages follow each other without a pause because the limit counts a burst. Each
        // must be taken, or the one after the loop would prove nothing.
        for (int i = 0; i < c.allowed; ++i)
            ASSERT_EQ(PostTo(channel, Text(1), NowMs()).verdict, ReplyVerdict::Taken)
                << c.code << i;
        const ChannelReply reply = PostTo(channel, Text(1), NowMs());
        EXPECT_EQ(reply.verdict, ReplyVerdict::TryLater) << reply.message;
        EXPECT_NE(reply.message.find(c.code), std::string::npos) << reply.message;
    }
}

TEST(ChannelReplies, A200WithAnErrorCodeIsAFailureAndOtherAnswersAreRead) {
    struct Case {
        long status;
        std::string body;
        std::string transport;
        ReplyVerdict verdict;
        const char* says;
    };
    // Success has three forms, a 0 in errcode, code or StatusCode, and an answer with no code at
    // all also counts as taken. A code other than 0 decides even though the status is 200. Of the
    // rest, 429, 503 and a failed connection may be tried again, while 404 is final.
    const Case cases[] = {
        {200, R"({"errcode":0,"errmsg":"ok"})", "", ReplyVerdict::Taken, ""},
        {200, R"({"code":0,"msg":"success","data":{}})", "", ReplyVerdict::Taken, ""},
        {200, R"({"StatusCode":0,"StatusMessage":"success"})", "", ReplyVerdict::Taken, ""},
        {200, R"({"ok":true})", "", ReplyVerdict::Taken, ""},
        {200, R"({"errcode":310000,"errmsg":"sign not match"})", "", ReplyVerdict::Refused,
         "310000：sign not match"},
        {200, R"({"code":19021,"msg":"sign match fail"})", "", ReplyVerdict::Refused, "19021"},
        {200, R"({"errcode":130101,"errmsg":"send too fast"})", "", ReplyVerdict::TryLater,
         "130101"},
        {429, "", "", ReplyVerdict::TryLater, "429"},
        {503, "busy", "", ReplyVerdict::TryLater, "503"},
        {404, "", "", ReplyVerdict::Refused, "404"},
        {0, "", "Couldn't connect to server", ReplyVerdict::TryLater, "connect"},
    };
    for (const Case& c : cases) {
        const ChannelReply reply = ReadChannelReply(c.status, c.body, c.transport);
        EXPECT_EQ(reply.verdict, c.verdict) << c.body;
        EXPECT_NE(reply.message.find(c.says), std::string::npos) << reply.message;
    }
}

TEST(ChannelReplies, AHangingOrRefusingRobotEndsWithinTheTimeOut) {
    FakeRobot robot({});
    // The robot would answer after 1500 ms but the post gives up after 300, so the call ends
    // without a usable reply and is to be tried later.
    robot.SetDelayMs(1500);
    // The steady clock is used because a change of the system time must not alter the measured
    // span.
    const auto started = std::chrono::steady_clock::now();
    const PostAnswer hung =
        AlertWebhook::PostJson(robot.WebhookUrl(), "{}", std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(ReadChannelReply(hung.status, hung.body, hung.error).verdict, ReplyVerdict::TryLater);
    robot.SetDelayMs(0);
    // The port is read while the robot still runs. After the stop nothing listens there, so the
    // connection fails at once, giving status 0 and an error text in place of an answer.
    const int port = robot.Port();
    robot.Stop();
    const PostAnswer refused = AlertWebhook::PostJson(
        "http://127.0.0.1:" + std::to_string(port) + "/webhook", "{}", std::chrono::seconds(2));
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.empty());
}

TEST(ChannelSplit, TenThousandLinesAreCutAtLineEndsUnderEachLimit) {
    // About 519 000 bytes of lines, far more than one message holds for any of the three services.
    const ChannelText text = Text(10000, 30);
    for (const ChannelKind kind :
         {ChannelKind::DingTalk, ChannelKind::WeCom, ChannelKind::Feishu}) {
        Channel channel;
        channel.kind = kind;
        // Nothing is posted here: requests are only built and measured, so the address just has to
        // be well formed.
        channel.url = "http://127.0.0.1:9/x";
        channel.secret = kind == ChannelKind::WeCom ? "" : "SECx";
        channel.keyword = kind == ChannelKind::DingTalk ? "监控" : "";
        const std::vector<ChannelText> parts = SplitToLimit(channel, text, NowMs());
        std::vector<std::string> rejoined;
        for (const ChannelText& part : parts) {
            // The size is taken from the finished request, so the title, escaping and any keyword
            // or signature added by the build can count towards it, not just the raw lines.
            EXPECT_LE(CountedBytes(channel, BuildChannelRequest(channel, part, NowMs())),
                      ChannelByteLimit(kind))
                << ChannelKindName(kind);
            rejoined.insert(rejoined.end(), part.lines.begin(), part.lines.end());
        }
        EXPECT_EQ(rejoined, text.lines) << ChannelKindName(kind);  // whole lines, in order
        // Each continuation is numbered in its title, and the last number must equal the count of
        // parts.
        EXPECT_NE(parts.back().title.find("续 " + std::to_string(parts.size())), std::string::npos);
    }
    // One line longer than a whole message is cut to fit, at a character boundary.
    Channel wecom;
    wecom.kind = ChannelKind::WeCom;
    ChannelText huge;
    huge.title = "t";
    std::string line;
    // The character takes 3 bytes in UTF-8, so the line has 9000 bytes, more than twice the limit
    // checked below.
    for (int i = 0; i < 3000; ++i) line += "价";
    huge.lines = {line};
    const auto parts = SplitToLimit(wecom, huge, 0);
    // A single long line is shortened, not spread over several messages, so there is one part and
    // the rest of the line is not sent.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_LE(CountedBytes(wecom, BuildChannelRequest(wecom, parts[0], 0)), 4096u);
    // Cutting inside a character would leave one or two stray bytes and invalid UTF-8; a length
    // divisible by 3 shows that this did not happen.
    EXPECT_EQ(parts[0].lines[0].size() % 3, 0u);
}

}  // namespace
}  // namespace vekt::testing

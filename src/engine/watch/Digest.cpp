/*
 * Turns the alerts of shops into texts, JSON and tables. BuildShopDigest() joins alerts with the
 * rows of a snapshot diff, estimates the money behind each through MoneyEffect() and sorts them by
 * it. DigestForChannel() renders one shop for one kind of channel and keeps, beside each line, the
 * ids of the alerts that line stands for. CombinedDigest() ranks the alerts of several shops
 * together, DigestTable() lists them all as rows, and FormatDigests() reuses DigestForChannel()
 * for plain or markdown output. Nothing here keeps state between calls.
 */
#include "watch/Digest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace vekt {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Alert texts quote shop titles: nothing in them may open a tag or break a line.
std::string Plain(const std::string& text) {
    // Going byte by byte is enough for UTF-8, where these ASCII values do not occur inside a
    // longer character. A "\r\n" becomes two spaces.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<')
            out += "＜";
        else if (c == '>')
            out += "＞";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out;
}

// The arrow of a line, coloured where the service can colour text.
std::string Arrow(AlertDirection direction, ChannelKind kind) {
    if (direction == AlertDirection::None) return "•";
    const bool up = direction == AlertDirection::Up;
    const char* arrow = up ? "▲" : "▼";
    switch (kind) {
        case ChannelKind::DingTalk:
            return std::string("<font color=\"") + (up ? "#E53935" : "#2E7D32") + "\">" + arrow +
                   "</font>";
        case ChannelKind::WeCom:
            // WeCom's markdown has three colours: warning (red-orange), info (green), comment.
            return std::string("<font color=\"") + (up ? "warning" : "info") + "\">" + arrow +
                   "</font>";
        case ChannelKind::Feishu:
        case ChannelKind::Webhook:
            return arrow;
    }
    return arrow;
}

// Feishu lines get no list dash; FormatDigests() relies on that to add its own in markdown.
std::string AlertLine(const AlertLogRow& alert, ChannelKind kind) {
    const std::string lead = kind == ChannelKind::Feishu ? "" : "- ";
    return lead + Arrow(DirectionOfKind(alert.kind), kind) + " " + Plain(alert.text);
}

// Counts all alerts of the digest, including those that get no line of their own.
std::string Title(const ShopDigest& digest) {
    return "Vekt 提醒：" + (digest.seller.empty() ? digest.sid : digest.seller) + "（" +
           std::to_string(digest.alerts.size()) + " 条）";
}

std::string MoreLine(std::size_t hidden) {
    return "还有 " + std::to_string(hidden) + " 条";
}

// Texts go in without Plain(), since the JSON writer does its own escaping. An alert not yet sent
// has null for "sent", not an empty string.
QJsonObject AlertJson(const AlertLogRow& a) {
    return QJsonObject{{"time", Q(a.time)},
                       {"sid", Q(a.sid)},
                       {"seller", Q(a.seller)},
                       {"item_id", Q(a.itemId)},
                       {"kind", Q(a.kind)},
                       {"old", Q(a.oldValue)},
                       {"new", Q(a.newValue)},
                       {"text", Q(a.text)},
                       {"channel", Q(a.channel)},
                       {"sent", a.sentAt.empty() ? QJsonValue() : QJsonValue(Q(a.sentAt))}};
}

// A missing factor makes the product unknown rather than 0. The price loses its sign, so a change
// of -3 on 200 sales gives 600 and ranks like a rise of 3; `units` keeps its sign.
std::optional<double> Times(const std::optional<double>& price,
                            const std::optional<std::int64_t>& units) {
    if (!price || !units) return std::nullopt;
    return std::fabs(*price) * static_cast<double>(*units);
}

}  // namespace

// A kind not listed here has no direction, and Arrow() draws it as a bullet.
AlertDirection DirectionOfKind(const std::string& kind) {
    if (kind == "price_rise" || kind == "sales_jump" || kind == "new_bestseller")
        return AlertDirection::Up;
    if (kind == "price_drop" || kind == "price_below" || kind == "sold_out" ||
        kind == "stock_below")
        return AlertDirection::Down;
    return AlertDirection::None;
}

// Weighs an alert by its diff row: a price alert by the size of the change times the sales, a
// sales jump by the price times the change in units, other kinds by price times sales. At a price
// of 50, a sales delta of 40 gives 2000. New values are preferred and old ones fill in where those
// are absent; without a row the effect is unknown.
std::optional<double> MoneyEffect(const AlertLogRow& alert, const DiffRow* row) {
    if (!row) return std::nullopt;
    const std::optional<std::int64_t> sales =
        row->sales30dNew ? row->sales30dNew : row->sales30dOld;
    const std::optional<double> price = row->priceNew ? row->priceNew : row->priceOld;
    if (alert.kind == "price_drop" || alert.kind == "price_rise" || alert.kind == "price_below")
        return Times(row->priceDelta, sales);
    if (alert.kind == "sales_jump") return Times(price, row->sales30dDelta);
    // A removed item is weighed by what it had before, so only the old values are used.
    if (alert.kind == "removed_item") return Times(row->priceOld, row->sales30dOld);
    return Times(price, sales);
}

ShopDigest BuildShopDigest(std::string seller, std::string sid, std::string stateLine,
                           std::vector<AlertLogRow> alerts, const SnapshotDiff* diff) {
    ShopDigest digest;
    digest.seller = std::move(seller);
    digest.sid = std::move(sid);
    digest.stateLine = std::move(stateLine);
    if (!alerts.empty()) {
        // Taken from the first alert as given, before the sort can put another in front.
        digest.oldSid = alerts.front().oldSid;
        digest.time = alerts.front().time;
    }
    // The keys are views of the item ids in `diff`, so no string is copied; emplace keeps the
    // first row if an id comes twice. Without a diff the map stays empty and every effect is
    // unknown.
    std::unordered_map<std::string_view, const DiffRow*> rows;
    if (diff) {
        rows.reserve(diff->rows.size());
        for (const DiffRow& row : diff->rows) rows.emplace(row.itemId, &row);
    }
    std::vector<std::optional<double>> effects(alerts.size());
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        const auto found = rows.find(alerts[i].itemId);
        effects[i] = MoneyEffect(alerts[i], found == rows.end() ? nullptr : found->second);
    }
    // Indexes are sorted instead of alerts, so both lists can be put in the same order afterwards:
    // digest.effects[i] must belong to digest.alerts[i], as CombinedDigest() reads them by one
    // index.
    std::vector<std::size_t> order(alerts.size());
    std::iota(order.begin(), order.end(), 0);
    // A run problem heads the list; then the largest money first, unknown last.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool pa = alerts[a].kind == "run_problem", pb = alerts[b].kind == "run_problem";
        if (pa != pb) return pa;
        if (effects[a].has_value() != effects[b].has_value()) return effects[a].has_value();
        // Reached only when both effects are known or both unknown, so the second is read only if
        // it exists. Effects of 600, none and 900 come out as 900, 600, none; equal ones keep
        // their given order.
        return effects[a] && *effects[a] > *effects[b];
    });
    digest.alerts.reserve(alerts.size());
    digest.effects.reserve(alerts.size());
    for (const std::size_t i : order) {
        // Moving may empty alerts[i], so it has to wait until the sort, which reads the kinds, is
        // done.
        digest.alerts.push_back(std::move(alerts[i]));
        digest.effects.push_back(effects[i]);
    }
    return digest;
}

// lineAlerts must have one entry for each line, because the sender matches the two by position to
// mark rows sent part by part. A line added without an entry would shift the ids of those after
// it, which is why the state line gets an empty one.
DigestMessage DigestForChannel(const ShopDigest& digest, ChannelKind kind) {
    DigestMessage message;
    message.text.title = Title(digest);
    std::vector<std::int64_t> all;
    all.reserve(digest.alerts.size());
    for (const AlertLogRow& a : digest.alerts) all.push_back(a.id);
    if (!digest.stateLine.empty()) {
        message.text.lines.push_back(Plain(digest.stateLine));
        message.lineAlerts.emplace_back();
    }
    const std::size_t shown = std::min(digest.alerts.size(), kDigestLines);
    for (std::size_t i = 0; i < shown; ++i) {
        message.text.lines.push_back(AlertLine(digest.alerts[i], kind));
        message.lineAlerts.push_back({digest.alerts[i].id});
    }
    // The hidden alerts ride on the count line: with 3 more than kDigestLines it says 3 and
    // carries those 3 ids, so they are marked sent as well.
    if (digest.alerts.size() > shown) {
        message.text.lines.push_back(MoreLine(digest.alerts.size() - shown));
        message.lineAlerts.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(shown),
                                        all.end());
    }
    if (kind == ChannelKind::Webhook) {
        // The rows the digest shows; the rest are counted, as "还有 N 条" says.
        QJsonArray rows;
        for (std::size_t i = 0; i < shown; ++i) rows.append(AlertJson(digest.alerts[i]));
        const QJsonObject body{{"command", "alerts"},
                               {"more", static_cast<qint64>(digest.alerts.size() - shown)},
                               {"seller", Q(digest.seller)},
                               {"sid", Q(digest.sid)},
                               {"old_sid", Q(digest.oldSid)},
                               {"state", Q(digest.stateLine)},
                               {"rows", rows}};
        message.text.json = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        // One message holds every row: each line stands for all of them.
        message.lineAlerts.assign(message.text.lines.size(), {});
        // Only the last line carries the ids, so a text cut into parts has its rows marked once
        // the part with that line is taken.
        if (!message.lineAlerts.empty()) message.lineAlerts.back() = all;
    }
    return message;
}

ChannelText CombinedDigest(const std::string& title, const std::vector<ShopDigest>& digests,
                           ChannelKind kind) {
    ChannelText text;
    text.title = title;
    // The largest alerts over every shop get the lines; each shop keeps its state line.
    struct Pick {
        std::size_t shop, alert;
    };
    std::vector<Pick> picks;
    for (std::size_t s = 0; s < digests.size(); ++s)
        for (std::size_t a = 0; a < digests[s].alerts.size(); ++a) picks.push_back({s, a});
    const auto effect = [&](const Pick& p) { return digests[p.shop].effects[p.alert]; };
    // Ranks by money alone, over all shops; ties keep the order of the shops and of their alerts.
    // If there were room for two, with 900 and 100 in shop A and 500 in shop B, the 900 and the
    // 500 would show and one would be counted as hidden.
    std::stable_sort(picks.begin(), picks.end(), [&](const Pick& a, const Pick& b) {
        if (effect(a).has_value() != effect(b).has_value()) return effect(a).has_value();
        return effect(a) && *effect(a) > *effect(b);
    });
    const std::size_t shown = std::min(picks.size(), kDigestLines);
    // Groups the picked alerts under their shops again; a shop with none picked still gets its
    // name and state line.
    std::vector<std::vector<std::size_t>> byShop(digests.size());
    for (std::size_t i = 0; i < shown; ++i) byShop[picks[i].shop].push_back(picks[i].alert);
    for (std::size_t s = 0; s < digests.size(); ++s) {
        const std::string name = digests[s].seller.empty() ? digests[s].sid : digests[s].seller;
        text.lines.push_back((kind == ChannelKind::Feishu ? "" : "**") + Plain(name) +
                             (kind == ChannelKind::Feishu ? "" : "**") + " " +
                             Plain(digests[s].stateLine));
        for (const std::size_t a : byShop[s])
            text.lines.push_back(AlertLine(digests[s].alerts[a], kind));
    }
    if (picks.empty()) text.lines.push_back("没有新的提醒");
    if (picks.size() > shown) text.lines.push_back(MoreLine(picks.size() - shown));
    if (kind == ChannelKind::Webhook) {
        QJsonArray rows;
        // These rows follow the money order over all shops, unlike the text, which goes shop by
        // shop.
        for (std::size_t i = 0; i < shown; ++i)
            rows.append(AlertJson(digests[picks[i].shop].alerts[picks[i].alert]));
        text.json =
            QJsonDocument(QJsonObject{{"command", "digest"}, {"title", Q(title)}, {"rows", rows}})
                .toJson(QJsonDocument::Compact)
                .toStdString();
    }
    return text;
}

ReportTable DigestTable(const std::vector<ShopDigest>& digests) {
    ReportTable t;
    t.command = "digest";
    t.fields = {{"rank", "名次"}, {"seller", "卖家"},    {"sid", "快照号"},   {"state", "运行"},
                {"time", "时间"}, {"item_id", "宝贝ID"}, {"kind", "类型"},    {"old", "原值"},
                {"new", "新值"},  {"text", "说明"},      {"channel", "通道"}, {"sent", "送达时间"},
                {"shown", "列出"}};
    std::int64_t alerts = 0;
    for (const ShopDigest& d : digests) {
        for (std::size_t i = 0; i < d.alerts.size(); ++i) {
            const AlertLogRow& a = d.alerts[i];
            // The cells must follow the order of t.fields. The rank starts at 1 again for each
            // shop, and alerts past kDigestLines are listed too, with `shown` false.
            t.rows.push_back({static_cast<std::int64_t>(i + 1), d.seller, d.sid, d.stateLine,
                              a.time, a.itemId, a.kind, a.oldValue, a.newValue, a.text, a.channel,
                              a.sentAt.empty() ? ReportCell{} : ReportCell{a.sentAt},
                              i < kDigestLines});
        }
        alerts += static_cast<std::int64_t>(d.alerts.size());
    }
    t.summaryFields = {{"digests", "摘要数"}, {"alerts", "提醒数"}};
    t.summary = {static_cast<std::int64_t>(digests.size()), alerts};
    return t;
}

std::string FormatDigests(const std::vector<ShopDigest>& digests, bool markdown) {
    std::string out;
    for (const ShopDigest& d : digests) {
        // The Feishu form has neither colour tags nor list dashes, so it can serve as plain text.
        const DigestMessage message = DigestForChannel(d, ChannelKind::Feishu);
        out += (markdown ? "### " : "") + message.text.title + "\n";
        // In markdown the first line and the count line get no dash. The first is recognised by
        // its address, so the loop must go by reference; a copy would not match.
        for (const std::string& line : message.text.lines)
            out += (markdown && line.rfind("还有 ", 0) != 0 && &line != &message.text.lines.front()
                        ? "- "
                        : "") +
                   line + "\n";
        out += "\n";
    }
    if (digests.empty()) out = "没有提醒\n";
    return out;
}

}  // namespace vekt

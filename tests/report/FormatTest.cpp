// The three report formats: csv read back by an RFC 4180 reader, json parsed
// by QJsonDocument, and the aligned table for people.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "report/ReportTables.h"
#include "report/ReportWriters.h"

namespace vekt {
namespace {

// Titles a spreadsheet and a json reader must get back unchanged: quotes,
// commas, line breaks, and characters GBK lacks (Hangul, an emoji and a CJK
// character outside the BMP).
const std::vector<std::string> kHardTitles = {
    "普通标题", "带\"引号\"的, 逗号", "两行\r\n标题\n第三行", "한국어 😀 𠀀 ∮", "", " 前后空格 ",
};

ReportTable HardTable() {
    ReportTable t;
    t.command = "items";
    t.fields = {{"item_id", "宝贝ID"},
                {"title", "宝贝名称"},
                {"price", "价格"},
                {"stock", "库存"},
                {"ok", "完整"}};
    std::int64_t n = 0;
    for (const std::string& title : kHardTitles)
        t.rows.push_back({std::to_string(++n), title, 12.5 * double(n), n * -3,
                          n % 2 ? ReportCell{true} : ReportCell{}});
    t.summaryFields = {{"items", "宝贝数"}, {"amount", "金额"}};
    t.summary = {n, ReportCell{}};
    return t;
}

// A small RFC 4180 reader: quoted fields with doubled quotes and line breaks,
// records ended by CR LF.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            records.back().push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.back().push_back(field);
            field.clear();
            wasQuoted = false;
            records.emplace_back();
            ++i;
        } else {
            EXPECT_NE(c, '\n') << "a bare line feed outside quotes";
            EXPECT_NE(c, '"') << "a quote inside an unquoted field";
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "an unclosed quote";
    EXPECT_TRUE(records.back().empty() && field.empty()) << "the last record lacks CR LF";
    records.pop_back();
    return records;
}

TEST(ReportFormats, CsvReadsBackFieldForField) {
    const ReportTable t = HardTable();
    const std::string csv = WriteReportCsv(t);
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u) << "byte-order mark";
    const auto records = ReadCsv(csv.substr(3));
    ASSERT_EQ(records.size(), kHardTitles.size() + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"item_id", "title", "price", "stock", "ok"}));
    for (std::size_t i = 0; i < kHardTitles.size(); ++i) {
        ASSERT_EQ(records[i + 1].size(), 5u);
        EXPECT_EQ(records[i + 1][1], kHardTitles[i]);
    }
    EXPECT_EQ(records[1][2], "12.5");
    EXPECT_EQ(records[2][2], "25");
    EXPECT_EQ(records[1][3], "-3");
    EXPECT_EQ(records[1][4], "true");
    EXPECT_EQ(records[2][4], "") << "null is an empty field";
}

TEST(ReportFormats, JsonIsValidWithNumbersNullsAndTexts) {
    ReportTable t = HardTable();
    t.rows.push_back({std::string("bad\xff\xfe utf8 \x01"), std::string("\xe4\xb8"), 0.1 + 0.2,
                      std::int64_t{0}, false});
    const std::string json = WriteReportJson(t);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << json;
    const QJsonObject root = doc.object();
    EXPECT_EQ(root["command"].toString(), "items");
    const QJsonArray rows = root["rows"].toArray();
    ASSERT_EQ(rows.size(), qsizetype(kHardTitles.size() + 1));
    for (std::size_t i = 0; i < kHardTitles.size(); ++i)
        EXPECT_EQ(rows[qsizetype(i)].toObject()["title"].toString().toStdString(), kHardTitles[i]);
    const QJsonObject first = rows[0].toObject();
    EXPECT_TRUE(first["price"].isDouble());
    EXPECT_EQ(first["price"].toDouble(), 12.5);
    EXPECT_TRUE(first["item_id"].isString());
    EXPECT_TRUE(first["ok"].isBool());
    EXPECT_TRUE(rows[1].toObject()["ok"].isNull());
    EXPECT_EQ(rows.last().toObject()["price"].toDouble(), 0.1 + 0.2) << "round-trips exactly";
    EXPECT_EQ(rows.last().toObject()["item_id"].toString(),
              QString::fromUtf8("bad\uFFFD\uFFFD utf8 \u0001"));
    const QJsonObject summary = root["summary"].toObject();
    EXPECT_EQ(summary["items"].toInteger(), 6);
    EXPECT_TRUE(summary["amount"].isNull());
}

TEST(ReportFormats, EmptyReportsAreStillWellFormed) {
    ReportTable t = HardTable();
    t.rows.clear();
    QJsonParseError error{};
    QJsonDocument::fromJson(QByteArray::fromStdString(WriteReportJson(t)), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(WriteReportCsv(t), "\xEF\xBB\xBFitem_id,title,price,stock,ok\r\n");
    EXPECT_NE(WriteReportText(t).find("（无记录）"), std::string::npos);
}

// The column where `needle` starts on `line`, counting wide characters as two.
int ColumnOf(const std::string& line, const std::string& needle) {
    const std::size_t at = line.find(needle);
    if (at == std::string::npos) return -1;
    int column = 0;
    for (std::size_t i = 0; i < at;) {
        const auto c = static_cast<unsigned char>(line[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        column += length >= 3 ? 2 : 1;
        i += static_cast<std::size_t>(length);
    }
    return column;
}

TEST(ReportFormats, TableAlignsColumnsUnderChineseLabels) {
    ReportTable t;
    t.command = "items";
    t.fields = {{"title", "宝贝名称"}, {"price", "价格"}, {"code", "代码"}};
    t.rows = {{std::string("羊毛呢大衣"), 128.0, std::string("x1")},
              {std::string("ab\ncd"), 9.5, std::string("y22")}};
    const std::string text = WriteReportText(t);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("宝贝名称"), 0u);
    EXPECT_EQ(lines[2].find("ab cd"), 0u) << "a line break shows as a blank";
    // Left-aligned texts start in one column; numbers end in one column.
    EXPECT_EQ(ColumnOf(lines[1], "x1"), ColumnOf(lines[0], "代码"));
    EXPECT_EQ(ColumnOf(lines[2], "y22"), ColumnOf(lines[0], "代码"));
    EXPECT_EQ(ColumnOf(lines[1], "128.00") + 6, ColumnOf(lines[2], "9.50") + 4);
}

TEST(ReportFormats, DiffFieldNamesAreTheFixedOnes) {
    const ReportTable t = DiffTable(SnapshotDiff{});
    std::vector<std::string> names;
    for (const ReportField& f : t.fields) names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"item_id",          "change",          "title",
                                        "old_title",        "price_old",       "price_new",
                                        "price_delta",      "price_pct",       "sales_30d_old",
                                        "sales_30d_new",    "sales_30d_delta", "stock_old",
                                        "stock_new",        "stock_delta",     "reviews_old",
                                        "reviews_new",      "reviews_delta",   "views_delta",
                                        "favourites_delta", "units_between",   "amount_between",
                                        "between_complete"}));
    std::vector<std::string> summary;
    for (const ReportField& f : t.summaryFields) summary.push_back(f.name);
    EXPECT_EQ(summary, (std::vector<std::string>{
                           "old_sid", "new_sid", "old_added", "new_added", "items_old", "items_new",
                           "new_items", "removed_items", "price_up", "price_down", "unread_items",
                           "units_between", "amount_between"}));
}

}  // namespace
}  // namespace vekt

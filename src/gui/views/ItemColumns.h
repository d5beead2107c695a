#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "report/ItemDefaults.h"

namespace vekt {

// The twelve columns of an item list (the main window's list and the
// comparison window's list share them): position, caption, value type,
// width in pixels and what the footer shows under each.

enum ItemColumn : int {
    cxCheck = 0,
    cxIndex,
    cxTitle,
    cxPrice,
    cxSellCount,
    cxSellAmount,
    cxallow_quantity,
    cxCommentCount,
    cxpv,
    cxShareCount,
    tlcFavCount,
    cxDataTime,
    ItemColumnCount
};

enum class ColumnValueType { Boolean, Integer, Text, Currency, DateTime };

// What a column's footer cell holds.
enum class FooterKind {
    None,     // nothing (tick and date-time columns)
    Label,    // "总计：" or "平均："; its summary value is the row count
    Count,    // the number of rows
    Summary,  // the sum or the average of the column, by footer mode
};

// How a summary column is formatted in totals mode when the list starts
// out: "#" columns show nothing for a zero sum until the user has switched
// to averages and back, after which they show "0" like the others.
enum class TotalsFormat { None, Currency, Integer, IntegerBlankZero };

struct ItemColumnInfo {
    std::string_view name;     // component name of the main window's list
    std::string_view caption;  // UTF-8; empty for the tick column
    ColumnValueType type;
    int width;
    FooterKind footer;
    TotalsFormat totalsFormat;
    bool footerOption() const { return footer != FooterKind::None; }
};

inline constexpr std::array<ItemColumnInfo, ItemColumnCount> kItemColumns{{
    {"cxCheck", "", ColumnValueType::Boolean, 29, FooterKind::None, TotalsFormat::None},
    {"cxIndex", "序号", ColumnValueType::Integer, 41, FooterKind::Label, TotalsFormat::None},
    {"cxTitle", "宝贝名称", ColumnValueType::Text, 216, FooterKind::Count, TotalsFormat::None},
    {"cxPrice", "价格", ColumnValueType::Currency, 78, FooterKind::Summary, TotalsFormat::Currency},
    {"cxSellCount", "30天售", ColumnValueType::Integer, 77, FooterKind::Summary,
     TotalsFormat::Integer},
    {"cxSellAmount", "销售总额", ColumnValueType::Currency, 78, FooterKind::Summary,
     TotalsFormat::Currency},
    {"cxallow_quantity", "库存", ColumnValueType::Integer, 77, FooterKind::Summary,
     TotalsFormat::IntegerBlankZero},
    {"cxCommentCount", "评论", ColumnValueType::Integer, 78, FooterKind::Summary,
     TotalsFormat::IntegerBlankZero},
    {"cxpv", "浏览", ColumnValueType::Integer, 77, FooterKind::Summary,
     TotalsFormat::IntegerBlankZero},
    {"cxShareCount", "分享", ColumnValueType::Integer, 78, FooterKind::Summary,
     TotalsFormat::Integer},
    {"tlcFavCount", "收藏", ColumnValueType::Integer, 45, FooterKind::Summary,
     TotalsFormat::Integer},
    {"cxDataTime", "读取时间", ColumnValueType::DateTime, 126, FooterKind::None,
     TotalsFormat::None},
}};

// The item figure a summary column shows, which a partial issue can name as
// not read; none for the other columns.
inline std::optional<ItemFigure> FigureOfColumn(int column) {
    switch (column) {
        case cxPrice:
            return ItemFigure::Price;
        case cxSellCount:
            return ItemFigure::Sales30d;
        case cxSellAmount:
            return ItemFigure::SalesAmount;
        case cxallow_quantity:
            return ItemFigure::Stock;
        case cxCommentCount:
            return ItemFigure::Reviews;
        case cxpv:
            return ItemFigure::Views;
        case cxShareCount:
            return ItemFigure::Shares;
        case tlcFavCount:
            return ItemFigure::Favourites;
        default:
            return std::nullopt;
    }
}

// What a cell shows for a figure that was not read.
inline constexpr std::string_view kNotReadMark = "—";

// Footer labels of the running-number column.
inline constexpr std::string_view kTotalsLabel = "总计：";
inline constexpr std::string_view kAveragesLabel = "平均：";

}  // namespace vekt

#include "report/ItemDefaults.h"

#include "report/ItemFields.h"
#include "store/ReportStore.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

// The names a Detail may give a figure: its report field name, its ItemList
// column in lower case, and two older spellings.
std::unordered_map<std::string, ItemFigure> DefaultNames() {
    std::unordered_map<std::string, ItemFigure> names = {
        {"sales", ItemFigure::Sales30d},
        {"favorites", ItemFigure::Favourites},
    };
    for (const ItemField& f : ItemFields()) {
        if (!f.figure) continue;
        names.emplace(f.name, *f.figure);
        names.emplace(AsciiLower(std::string(f.column)), *f.figure);
    }
    return names;
}

}  // namespace

FigureSet DefaultFields(const std::string& detail) {
    static const std::unordered_map<std::string, ItemFigure> kNames = DefaultNames();
    FigureSet fields;
    std::string word;
    const auto flush = [&] {
        if (auto found = kNames.find(word); found != kNames.end()) fields.Add(found->second);
        word.clear();
    };
    for (char ch : detail) {
        const auto c = static_cast<unsigned char>(ch);
        const unsigned char lower = AsciiLower(c);
        if ((lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '_')
            word += static_cast<char>(lower);
        else
            flush();
    }
    flush();
    if (fields.Has(ItemFigure::Sales30d)) fields.Add(ItemFigure::SalesAmount);
    return fields;
}

ItemDefaults DefaultsByItem(const std::vector<StoredIssue>& issues) {
    ItemDefaults defaults;
    for (const StoredIssue& issue : issues) {
        if (issue.kind != IssueKind::Partial) continue;
        const FigureSet fields = DefaultFields(issue.detail);
        if (!fields.Empty()) defaults[issue.itemId] |= fields;
    }
    return defaults;
}

ItemDefaults SnapshotDefaults(ReportStore& store, const std::string& sid) {
    return DefaultsByItem(store.Issues(sid));
}

std::string NotReadText(ItemFigure figure) {
    const char* why = "";
    switch (figure) {
        case ItemFigure::Title:
            why = "宝贝页面没有读到名称";
            break;
        case ItemFigure::Price:
            why = "宝贝页面没有读到价格";
            break;
        case ItemFigure::Sales30d:
            why = "销量服务失败";
            break;
        case ItemFigure::SalesAmount:
            why = "销量服务失败（销售总额由销量算出）";
            break;
        case ItemFigure::Stock:
            why = "宝贝页面没有读到库存";
            break;
        case ItemFigure::Reviews:
            why = "评论数服务失败";
            break;
        case ItemFigure::Views:
            why = "浏览量服务失败";
            break;
        case ItemFigure::Shares:
            why = "分享数服务失败";
            break;
        case ItemFigure::Favourites:
            why = "收藏数服务失败";
            break;
        case ItemFigure::DealRecords:
            why = "成交记录没有读完";
            break;
    }
    return std::string("未读到：") + why;
}

}  // namespace vekt

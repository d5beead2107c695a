#include "report/ItemFields.h"

namespace vekt {

const std::vector<ItemField>& ItemFields() {
    using F = ItemFigure;
    static const std::vector<ItemField> kFields = {
        {"item_id", "宝贝ID", "ItemID", std::nullopt,
         [](const TItem& i) { return ReportCell{i.ItemID}; }},
        {"title", "宝贝名称", "title", F::Title,
         [](const TItem& i) { return ReportCell{i.Title}; }},
        {"price", "价格", "price", F::Price, [](const TItem& i) { return ReportCell{i.Price}; }},
        {"sales_30d", "30天售", "sellcount", F::Sales30d,
         [](const TItem& i) { return ReportCell{i.SellCount}; }},
        {"sales_amount", "销售总额", "SellAmount", F::SalesAmount,
         [](const TItem& i) { return ReportCell{i.SellAmount}; }},
        {"stock", "库存", "allow_quantity", F::Stock,
         [](const TItem& i) { return ReportCell{i.AllowQuantity}; }},
        {"reviews", "评论", "Commentcount", F::Reviews,
         [](const TItem& i) { return ReportCell{i.CommentCount}; }},
        {"views", "浏览", "pv", F::Views, [](const TItem& i) { return ReportCell{i.PV}; }},
        {"shares", "分享", "shareCount", F::Shares,
         [](const TItem& i) { return ReportCell{i.ShareCount}; }},
        {"favourites", "收藏", "FavCount", F::Favourites,
         [](const TItem& i) { return ReportCell{i.FavCount}; }},
        {"deal_records", "成交记录", "BuyerCount", F::DealRecords,
         [](const TItem& i) { return ReportCell{i.BuyerCount}; }},
        {"last_sale", "最后成交", "lastSell", std::nullopt,
         [](const TItem& i) { return ReportCell{i.LastSell}; }},
        {"last_review", "最后评论", "lastComment", std::nullopt,
         [](const TItem& i) { return ReportCell{i.LastComment}; }},
        {"read_time", "读取时间", "UpdateTime", std::nullopt,
         [](const TItem& i) { return ReportCell{i.UpdateTime}; }},
    };
    return kFields;
}

std::vector<ReportCell> ItemCells(const TItem& item, FigureSet defaults) {
    const std::vector<ItemField>& fields = ItemFields();
    std::vector<ReportCell> cells;
    cells.reserve(fields.size());
    for (const ItemField& f : fields)
        cells.push_back(f.figure && defaults.Has(*f.figure) ? ReportCell{} : f.cell(item));
    return cells;
}

}  // namespace vekt

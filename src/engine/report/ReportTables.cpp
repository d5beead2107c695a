#include "report/ReportTables.h"

#include "harvest/RunTally.h"
#include "report/ItemFields.h"

namespace vekt {

namespace {

ReportCell Whole(std::int64_t value) {
    return value;
}

// A stored figure, or null where the item's partial issue names it as a default.
ReportCell Figure(ReportCell value, FigureSet defaults, ItemFigure figure) {
    return defaults.Has(figure) ? ReportCell{} : std::move(value);
}

}  // namespace

ReportTable SnapshotsTable(const std::vector<StoredSnapshot>& snapshots) {
    ReportTable t;
    t.command = "snapshots";
    t.fields = {{"sid", "快照号"},      {"seller", "卖家"},       {"shop_url", "店铺地址"},
                {"added", "读取时间"},  {"item_count", "宝贝数"}, {"status", "状态"},
                {"items_read", "已读"}, {"items_failed", "失败"}, {"items_blocked", "被拦截"}};
    constexpr std::size_t kStatus = 5;
    for (const StoredSnapshot& s : snapshots) {
        const bool run = s.run.has_value();
        t.rows.push_back(
            {s.sid, s.seller, s.shopUrl, s.added, Whole(s.itemCount),
             run ? ReportCell{std::string(RunStatusName(s.run->status))} : ReportCell{},
             run ? Whole(s.run->itemsRead) : ReportCell{},
             run ? Whole(s.run->itemsFailed) : ReportCell{},
             run ? Whole(s.run->itemsBlocked) : ReportCell{}});
        // People read the state in words, a complete run with items not read
        // apart from a clean one.
        std::vector<std::string>& words = t.peopleTexts.emplace_back();
        if (!run) continue;
        RunCounts counts;
        counts.failed = s.run->itemsFailed;
        counts.blocked = s.run->itemsBlocked;
        words.resize(kStatus + 1);
        words[kStatus] = RunStateText(s.run->status, counts);
    }
    t.summaryFields = {{"snapshots", "快照数"}};
    t.summary = {Whole(static_cast<std::int64_t>(snapshots.size()))};
    return t;
}

ReportTable ItemsTable(const std::vector<TItem>& items, const ItemDefaults& defaults) {
    ReportTable t;
    t.command = "items";
    for (const ItemField& f : ItemFields()) t.fields.push_back({f.name, f.label});
    t.rows.reserve(items.size());
    double amount = 0;
    for (const TItem& i : items) {
        FigureSet d;
        if (auto found = defaults.find(i.ItemID); found != defaults.end()) d = found->second;
        t.rows.push_back(ItemCells(i, d));
        // An amount that was not read is left out of the total.
        if (!d.Has(ItemFigure::SalesAmount)) amount += i.SellAmount;
    }
    t.summaryFields = {{"items", "宝贝数"}, {"sales_amount", "销售总额"}};
    t.summary = {Whole(static_cast<std::int64_t>(items.size())), amount};
    return t;
}

ReportTable DiffTable(const SnapshotDiff& diff) {
    ReportTable t;
    t.command = "diff";
    t.fields = {{"item_id", "宝贝ID"},
                {"change", "变化"},
                {"title", "宝贝名称"},
                {"old_title", "原名称"},
                {"price_old", "原价格"},
                {"price_new", "价格"},
                {"price_delta", "价格变化"},
                {"price_pct", "价格变化%"},
                {"sales_30d_old", "原30天售"},
                {"sales_30d_new", "30天售"},
                {"sales_30d_delta", "30天售变化"},
                {"stock_old", "原库存"},
                {"stock_new", "库存"},
                {"stock_delta", "库存变化"},
                {"reviews_old", "原评论"},
                {"reviews_new", "评论"},
                {"reviews_delta", "评论变化"},
                {"views_delta", "浏览变化"},
                {"favourites_delta", "收藏变化"},
                {"units_between", "两次间成交"},
                {"amount_between", "两次间成交额"},
                {"between_complete", "成交完整"}};
    t.rows.reserve(diff.rows.size());
    for (const DiffRow& r : diff.rows) {
        t.rows.push_back({r.itemId,
                          std::string(DiffChangeName(r.change)),
                          r.title,
                          OptionalCell(r.oldTitle),
                          OptionalCell(r.priceOld),
                          OptionalCell(r.priceNew),
                          OptionalCell(r.priceDelta),
                          OptionalCell(r.pricePct),
                          OptionalCell(r.sales30dOld),
                          OptionalCell(r.sales30dNew),
                          OptionalCell(r.sales30dDelta),
                          OptionalCell(r.stockOld),
                          OptionalCell(r.stockNew),
                          OptionalCell(r.stockDelta),
                          OptionalCell(r.reviewsOld),
                          OptionalCell(r.reviewsNew),
                          OptionalCell(r.reviewsDelta),
                          OptionalCell(r.viewsDelta),
                          OptionalCell(r.favouritesDelta),
                          OptionalCell(r.unitsBetween),
                          OptionalCell(r.amountBetween),
                          OptionalCell(r.betweenComplete)});
    }
    const DiffSummary& s = diff.summary;
    t.summaryFields = {{"old_sid", "旧快照"},
                       {"new_sid", "新快照"},
                       {"old_added", "旧读取时间"},
                       {"new_added", "新读取时间"},
                       {"items_old", "旧宝贝数"},
                       {"items_new", "新宝贝数"},
                       {"new_items", "新上架"},
                       {"removed_items", "已下架"},
                       {"price_up", "涨价"},
                       {"price_down", "降价"},
                       {"unread_items", "未读到"},
                       {"units_between", "两次间成交件数"},
                       {"amount_between", "两次间成交额"}};
    t.summary = {s.oldSid,          s.newSid,           s.oldAdded,           s.newAdded,
                 Whole(s.itemsOld), Whole(s.itemsNew),  Whole(s.newItems),    Whole(s.removedItems),
                 Whole(s.priceUp),  Whole(s.priceDown), Whole(s.unreadItems), Whole(s.unitsBetween),
                 s.amountBetween};
    return t;
}

ReportTable ShopHistoryTable(const std::vector<ShopHistoryPoint>& points) {
    ReportTable t;
    t.command = "history";
    t.fields = {{"sid", "快照号"},
                {"added", "读取时间"},
                {"item_count", "宝贝数"},
                {"sales_30d_total", "30天售合计"},
                {"sales_amount_total", "销售总额合计"},
                {"avg_price", "平均价格"}};
    constexpr std::size_t kSales = 3;
    for (const ShopHistoryPoint& p : points) {
        t.rows.push_back({p.sid, p.added, Whole(p.itemCount), Whole(p.sales30dTotal),
                          p.salesAmountTotal, OptionalCell(p.avgPrice)});
        // People see that the totals leave out figures that were not read.
        std::vector<std::string>& words = t.peopleTexts.emplace_back();
        if (p.itemsWithFiguresNotRead == 0) continue;
        words.resize(kSales + 1);
        words[kSales] = std::to_string(p.sales30dTotal) + "（" +
                        std::to_string(p.itemsWithFiguresNotRead) + "个宝贝的数字未读到，未计入）";
    }
    t.summaryFields = {{"snapshots", "快照数"}};
    t.summary = {Whole(static_cast<std::int64_t>(points.size()))};
    return t;
}

ReportTable ItemHistoryTable(const std::vector<ItemHistoryPoint>& points) {
    ReportTable t;
    t.command = "history";
    t.fields = {{"sid", "快照号"},       {"added", "读取时间"}, {"price", "价格"},
                {"sales_30d", "30天售"}, {"stock", "库存"},     {"reviews", "评论"},
                {"views", "浏览"},       {"favourites", "收藏"}};
    using F = ItemFigure;
    for (const ItemHistoryPoint& p : points)
        t.rows.push_back({p.sid, p.added, Figure(p.price, p.notRead, F::Price),
                          Figure(Whole(p.sales30d), p.notRead, F::Sales30d),
                          Figure(Whole(p.stock), p.notRead, F::Stock),
                          Figure(Whole(p.reviews), p.notRead, F::Reviews),
                          Figure(Whole(p.views), p.notRead, F::Views),
                          Figure(Whole(p.favourites), p.notRead, F::Favourites)});
    t.summaryFields = {{"snapshots", "快照数"}};
    t.summary = {Whole(static_cast<std::int64_t>(points.size()))};
    return t;
}

ReportTable AlertsTable(const std::vector<StoredAlert>& alerts) {
    ReportTable t;
    t.command = "alerts";
    t.fields = {{"time", "时间"},    {"sid", "快照号"},   {"seller", "卖家"}, {"item_id", "宝贝ID"},
                {"kind", "类型"},    {"old", "原值"},     {"new", "新值"},    {"text", "说明"},
                {"channel", "通道"}, {"sent", "送达时间"}};
    for (const StoredAlert& a : alerts)
        t.rows.push_back({a.time, a.sid, a.seller, a.itemId, a.kind, a.oldValue, a.newValue, a.text,
                          a.channel, a.sentAt.empty() ? ReportCell{} : ReportCell{a.sentAt}});
    t.summaryFields = {{"alerts", "提醒数"}};
    t.summary = {Whole(static_cast<std::int64_t>(alerts.size()))};
    return t;
}

}  // namespace vekt

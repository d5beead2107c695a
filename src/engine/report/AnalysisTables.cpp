#include "report/AnalysisTables.h"

#include "harvest/RunTally.h"

namespace vekt {

namespace {

ReportCell Whole(std::int64_t value) {
    return value;
}

// The last run's state in words, a complete run with items not read apart
// from a clean one, and why a run ended early.
std::string StateWords(const OverviewRow& row) {
    if (!row.status) return {};
    RunCounts counts;
    counts.failed = row.itemsNotRead.value_or(0);
    std::string words = RunStateText(*row.status, counts);
    if (*row.status != RunStatus::Complete && !row.statusNote.empty())
        words += "（" + row.statusNote + "）";
    return words;
}

}  // namespace

ReportTable OverviewTable(const Overview& overview) {
    ReportTable t;
    t.command = "overview";
    t.fields = {{"seller", "卖家"},
                {"group", "分组"},
                {"last_sid", "最新快照"},
                {"last_added", "读取时间"},
                {"status", "最近一次读取"},
                {"items_not_read", "未读到"},
                {"prev_sid", "上次快照"},
                {"prev_added", "上次读取时间"},
                {"items", "宝贝数"},
                {"new_items", "新上架"},
                {"removed_items", "已下架"},
                {"price_up", "涨价"},
                {"price_down", "降价"},
                {"sold_out", "售罄"},
                {"sales_30d", "30天售"},
                {"sales_30d_delta", "30天售变化"},
                {"revenue_30d", "30天销售额"},
                {"revenue_30d_delta", "销售额变化"},
                {"units_between", "两次间成交"},
                {"amount_between", "两次间成交额"},
                {"top10_share", "前10%占比"}};
    constexpr std::size_t kStatus = 4, kSales = 14, kUnits = 18;
    for (const OverviewRow& r : overview.rows) {
        t.rows.push_back(
            {r.seller,
             r.group,
             OptionalCell(r.lastSid),
             OptionalCell(r.lastAdded),
             r.status ? ReportCell{std::string(RunStatusName(*r.status))} : ReportCell{},
             OptionalCell(r.itemsNotRead),
             OptionalCell(r.prevSid),
             OptionalCell(r.prevAdded),
             OptionalCell(r.items),
             OptionalCell(r.newItems),
             OptionalCell(r.removedItems),
             OptionalCell(r.priceUp),
             OptionalCell(r.priceDown),
             OptionalCell(r.soldOut),
             OptionalCell(r.sales30d),
             OptionalCell(r.sales30dDelta),
             OptionalCell(r.revenue30d),
             OptionalCell(r.revenue30dDelta),
             OptionalCell(r.unitsBetween),
             OptionalCell(r.amountBetween),
             OptionalCell(r.top10Share)});
        std::vector<std::string>& words = t.peopleTexts.emplace_back(kUnits + 1);
        words[kStatus] = StateWords(r);
        if (r.itemsLeftOut > 0 && r.sales30d)
            words[kSales] = std::to_string(*r.sales30d) + "（" + std::to_string(r.itemsLeftOut) +
                            "个宝贝未读到，未计入）";
        if (r.unitsBetween && r.betweenComplete && !*r.betweenComplete)
            words[kUnits] = "至少" + std::to_string(*r.unitsBetween);
    }
    const OverviewTotals& s = overview.totals;
    t.summaryFields = {{"sellers", "卖家数"},
                       {"items", "宝贝数合计"},
                       {"new_items", "新上架合计"},
                       {"removed_items", "已下架合计"},
                       {"price_up", "涨价合计"},
                       {"price_down", "降价合计"},
                       {"sold_out", "售罄合计"},
                       {"items_not_read", "未读到合计"},
                       {"sales_30d", "30天售合计"},
                       {"sales_30d_delta", "30天售变化合计"},
                       {"revenue_30d", "30天销售额合计"},
                       {"revenue_30d_delta", "销售额变化合计"},
                       {"units_between", "两次间成交合计"},
                       {"amount_between", "两次间成交额合计"},
                       {"sellers_without_prev", "只有一次快照的卖家（变化未计入）"},
                       {"sellers_without_complete", "没有完整快照的卖家（未计入）"},
                       {"sellers_not_clean", "最近一次读取不完整的卖家"}};
    t.summary = {Whole(s.sellers),
                 Whole(s.items),
                 Whole(s.newItems),
                 Whole(s.removedItems),
                 Whole(s.priceUp),
                 Whole(s.priceDown),
                 Whole(s.soldOut),
                 Whole(s.itemsNotRead),
                 Whole(s.sales30d),
                 Whole(s.sales30dDelta),
                 s.revenue30d,
                 s.revenue30dDelta,
                 Whole(s.unitsBetween),
                 s.amountBetween,
                 Whole(s.sellersWithoutPrev),
                 Whole(s.sellersWithoutComplete),
                 Whole(s.sellersNotClean)};
    return t;
}

ReportTable BestSellersTable(const BestSellerList& list) {
    ReportTable t;
    t.command = "bestsellers";
    t.fields = {{"rank", "排名"},        {"item_id", "宝贝ID"},
                {"title", "宝贝名称"},   {"price", "价格"},
                {"sales_30d", "30天售"}, {"sales_amount", "销售额"},
                {"share", "占比%"},      {"cumulative_share", "累计占比%"},
                {"class", "分类"},       {"rank_prev", "上次排名"}};
    for (const BestSellerRow& r : list.rows)
        t.rows.push_back(
            {OptionalCell(r.rank), r.itemId, r.title, OptionalCell(r.price),
             OptionalCell(r.sales30d), OptionalCell(r.salesAmount), OptionalCell(r.share),
             OptionalCell(r.cumulativeShare),
             r.salesClass ? ReportCell{std::string(SalesClassName(*r.salesClass))} : ReportCell{},
             OptionalCell(r.rankPrev)});
    t.summaryFields = {{"sid", "快照号"},
                       {"seller", "卖家"},
                       {"added", "读取时间"},
                       {"prev_sid", "上次完整快照"},
                       {"items", "宝贝数"},
                       {"revenue_30d", "30天销售额"},
                       {"items_not_ranked", "销售额未读到的宝贝（未排名）"},
                       {"top10_share", "前10%宝贝占销售额%"}};
    t.summary = {list.snapshot.sid,          list.snapshot.seller,           list.snapshot.added,
                 OptionalCell(list.prevSid), Whole(list.snapshot.itemCount), list.revenue,
                 Whole(list.itemsNotRanked), OptionalCell(list.top10Share)};
    return t;
}

ReportTable PriceEffectsTable(const std::string& seller, int days,
                              const std::vector<PriceEffectRow>& rows) {
    ReportTable t;
    t.command = "price-effects";
    t.fields = {{"item_id", "宝贝ID"},
                {"title", "宝贝名称"},
                {"old_sid", "改价前快照"},
                {"new_sid", "改价后快照"},
                {"changed_between", "改价时间段"},
                {"price_old", "原价格"},
                {"price_new", "新价格"},
                {"price_pct", "价格变化%"},
                {"units_per_day_before", "改价前日销"},
                {"units_per_day_after", "改价后日销"},
                {"units_pct", "日销变化%"},
                {"days_before", "改价前天数"},
                {"days_after", "改价后天数"},
                {"enough_data", "数据足够"}};
    constexpr std::size_t kUnitsPct = 10, kEnough = 13;
    for (const PriceEffectRow& r : rows) {
        t.rows.push_back({r.itemId, r.title, r.oldSid, r.newSid, r.changedBetween, r.priceOld,
                          r.priceNew, OptionalCell(r.pricePct), OptionalCell(r.unitsPerDayBefore),
                          OptionalCell(r.unitsPerDayAfter), OptionalCell(r.unitsPct),
                          Whole(r.daysBefore), Whole(r.daysAfter), r.enoughData});
        std::vector<std::string>& words = t.peopleTexts.emplace_back();
        if (r.enoughData) continue;
        words.resize(kEnough + 1);
        words[kUnitsPct] = "数据不足";
        words[kEnough] = "否（每边至少要2个完整的天）";
    }
    t.summaryFields = {{"seller", "卖家"}, {"days", "每边天数"}, {"changes", "改价次数"}};
    t.summary = {seller, Whole(days), Whole(static_cast<std::int64_t>(rows.size()))};
    return t;
}

}  // namespace vekt

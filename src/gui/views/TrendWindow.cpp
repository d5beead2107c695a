#include "views/TrendWindow.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/Dialogs.h"
#include "app/ReconnectGuard.h"
#include "harvest/RunTally.h"
#include "report/History.h"
#include "report/PriceEffects.h"
#include "store/Database.h"
#include "store/ItemSalesStore.h"
#include "store/ReportStore.h"
#include "views/DailySalesChart.h"
#include "views/TrendChart.h"

namespace vekt {

namespace {

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A stored date-time text ("2024-05-01 10:00:00.000") as a Qt date-time.
QDateTime StoredTime(const std::string& stored) {
    const QString text = Utf8(stored);
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!when.isValid())
        when = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return when;
}

QString Whole(double v) {
    return QString::number(qRound64(v));
}
QString Money(double v) {
    return QStringLiteral("￥") + QString::number(v, 'f', 2);
}

QString IncompleteStateText(RunStatus status) {
    return Utf8(RunStatusText(status)) + QStringLiteral("（未完整读取）");
}

// How a history point's snapshot was read: a complete run that left items
// not read is a gap, and its state says how many.
TrendMark MarkOf(bool complete, std::int64_t itemsNotRead) {
    if (!complete) return TrendMark::Incomplete;
    return itemsNotRead > 0 ? TrendMark::Gap : TrendMark::Complete;
}

// What the info line adds for complete runs that left items not read.
QString GapsText(int gaps) {
    return gaps > 0 ? QStringLiteral("，%1 次有宝贝未读到").arg(gaps) : QString();
}

QString CompleteStateText(std::int64_t itemsNotRead) {
    RunCounts counts;
    counts.failed = itemsNotRead;
    return Utf8(RunStateText(RunStatus::Complete, counts));
}

}  // namespace

TrendWindow::TrendWindow(Database& db, QWidget* parent) : QDialog(parent), db_(db) {
    setObjectName(QStringLiteral("FmTrend"));
    setWindowTitle(QStringLiteral("趋势"));
    setSizeGripEnabled(true);
    resize(980, 680);

    auto* outer = new QVBoxLayout(this);
    lblInfo_ = new QLabel(this);
    lblInfo_->setObjectName(QStringLiteral("lblInfo"));
    lblInfo_->setStyleSheet(QStringLiteral("QLabel { color: #800000; font-weight: bold; }"));
    outer->addWidget(lblInfo_);

    chartArea_ = new QWidget(this);
    chartArea_->setObjectName(QStringLiteral("pnlCharts"));
    chartArea_->setAutoFillBackground(true);
    new QGridLayout(chartArea_);
    outer->addWidget(chartArea_, 1);

    auto* bar = new QHBoxLayout();
    bar->addStretch(1);
    btnSave_ = new QPushButton(QStringLiteral("保存图片"), this);
    btnSave_->setObjectName(QStringLiteral("btnSaveImage"));
    bar->addWidget(btnSave_);
    auto* btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    bar->addWidget(btnClose);
    outer->addLayout(bar);

    connect(btnSave_, &QPushButton::clicked, this, [this] { SaveImage(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void TrendWindow::SetCharts(const std::vector<Figure>& figures) {
    // Built anew at every fill, so that each chart's value format matches its figure.
    for (TrendChart* c : charts_) delete c;
    charts_.clear();
    delete dailyChart_;
    dailyChart_ = nullptr;
    auto* grid = static_cast<QGridLayout*>(chartArea_->layout());
    for (std::size_t i = 0; i < figures.size(); ++i) {
        auto* chart = new TrendChart(figures[i].first, figures[i].second, chartArea_);
        grid->addWidget(chart, static_cast<int>(i / 2), static_cast<int>(i % 2));
        charts_.push_back(chart);
    }
}

QString TrendWindow::StateText(const std::string& sid) {
    ReportStore store(db_);
    auto snapshot = store.Snapshot(sid);
    if (snapshot && snapshot->run) return IncompleteStateText(snapshot->run->status);
    return QStringLiteral("未完整读取");
}

void TrendWindow::ShowSeller(const std::string& seller) {
    ReportStore store(db_);
    const std::vector<ShopHistoryPoint> history = SellerHistory(store, seller);

    SetCharts({{QStringLiteral("宝贝数"), Whole},
               {QStringLiteral("30天售合计"), Whole},
               {QStringLiteral("销售总额合计"), Money},
               {QStringLiteral("平均价格"), Money}});

    std::vector<TrendPoint> count, sales, amount, price;
    int incomplete = 0, gaps = 0;
    for (const ShopHistoryPoint& p : history) {
        TrendPoint base{StoredTime(p.added), 0, MarkOf(p.complete, p.itemsNotRead),
                        p.complete ? CompleteStateText(p.itemsNotRead) : StateText(p.sid)};
        if (base.mark == TrendMark::Incomplete) ++incomplete;
        if (base.mark == TrendMark::Gap) ++gaps;
        count.push_back({base.when, static_cast<double>(p.itemCount), base.mark, base.state});
        sales.push_back({base.when, static_cast<double>(p.sales30dTotal), base.mark, base.state});
        amount.push_back({base.when, p.salesAmountTotal, base.mark, base.state});
        if (p.avgPrice) price.push_back({base.when, *p.avgPrice, base.mark, base.state});
    }
    charts_[0]->SetPoints(std::move(count));
    charts_[1]->SetPoints(std::move(sales));
    charts_[2]->SetPoints(std::move(amount));
    charts_[3]->SetPoints(std::move(price));

    const QString nick = Utf8(seller);
    setWindowTitle(QStringLiteral("趋势 - ") + nick);
    lblInfo_->setText(QStringLiteral("店铺 %1：共 %2 次读取，其中 %3 次未完整读取")
                          .arg(nick)
                          .arg(history.size())
                          .arg(incomplete) +
                      GapsText(gaps));
    suggestedName_ = QStringLiteral("趋势-") + nick + QStringLiteral(".png");
}

void TrendWindow::ShowItem(const std::string& seller, const std::string& itemId,
                           const QString& title) {
    ReportStore store(db_);
    const std::vector<ItemHistoryPoint> history = ItemHistory(store, seller, itemId);

    SetCharts({{QStringLiteral("价格"), Money},
               {QStringLiteral("30天售"), Whole},
               {QStringLiteral("库存"), Whole},
               {QStringLiteral("评论"), Whole}});

    std::vector<TrendPoint> price, sales, stock, reviews;
    int incomplete = 0, gaps = 0;
    for (const ItemHistoryPoint& p : history) {
        const QDateTime when = StoredTime(p.added);
        const TrendMark mark = MarkOf(p.complete, p.itemsNotRead);
        const QString state = p.complete ? CompleteStateText(p.itemsNotRead) : StateText(p.sid);
        if (mark == TrendMark::Incomplete) ++incomplete;
        if (mark == TrendMark::Gap) ++gaps;
        // A figure that was not read there (stored as 0) is no point of its line.
        const auto add = [&](std::vector<TrendPoint>& line, ItemFigure figure, double value) {
            if (!p.notRead.Has(figure)) line.push_back({when, value, mark, state});
        };
        add(price, ItemFigure::Price, p.price);
        add(sales, ItemFigure::Sales30d, static_cast<double>(p.sales30d));
        add(stock, ItemFigure::Stock, static_cast<double>(p.stock));
        add(reviews, ItemFigure::Reviews, static_cast<double>(p.reviews));
    }
    charts_[0]->SetPoints(std::move(price));
    charts_[1]->SetPoints(std::move(sales));
    charts_[2]->SetPoints(std::move(stock));
    charts_[3]->SetPoints(std::move(reviews));
    const QString daysText = ShowDailySales(seller, itemId);
    const QString changesText = MarkPriceChanges(store, seller, itemId);

    const QString id = Utf8(itemId);
    setWindowTitle(QStringLiteral("宝贝历史 - ") + title);
    lblInfo_->setText(QStringLiteral("宝贝 %1 %2：%3 次读取中有它，其中 %4 次未完整读取")
                          .arg(id, title)
                          .arg(history.size())
                          .arg(incomplete) +
                      GapsText(gaps) + daysText + changesText);
    suggestedName_ = QStringLiteral("宝贝历史-") + id + QStringLiteral(".png");
}

QString TrendWindow::ShowDailySales(const std::string& seller, const std::string& itemId) {
    std::vector<DailySalesPoint> days;
    int short_ = 0;
    for (const DaySalesRow& row : ItemSalesStore(db_).ItemDays(seller, itemId)) {
        const QDate day = QDate::fromString(Utf8(row.day), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) continue;
        days.push_back({day, row.units, row.amount, row.records, row.complete});
        if (!row.complete) ++short_;
    }
    const int count = static_cast<int>(days.size());
    dailyChart_ = new DailySalesChart(chartArea_);
    dailyChart_->setObjectName(QStringLiteral("chtDailySales"));
    dailyChart_->SetDays(std::move(days));
    // The price line across the window with the bars right under it; the
    // other figures side by side below.
    auto* grid = static_cast<QGridLayout*>(chartArea_->layout());
    for (TrendChart* chart : charts_) grid->removeWidget(chart);
    grid->addWidget(charts_[0], 0, 0, 1, 3);
    grid->addWidget(dailyChart_, 1, 0, 1, 3);
    for (int i = 1; i < static_cast<int>(charts_.size()); ++i)
        grid->addWidget(charts_[i], 2, i - 1);
    // The price line and the bars under it on one time axis: the union of
    // both ranges, on every chart of the window.
    QDateTime from = dailyChart_->RangeStart(), to = dailyChart_->RangeEnd();
    if (!charts_[0]->Points().empty() || count == 0) {
        if (count == 0) {
            from = charts_[0]->RangeStart();
            to = charts_[0]->RangeEnd();
        } else {
            from = std::min(from, charts_[0]->RangeStart());
            to = std::max(to, charts_[0]->RangeEnd());
        }
    }
    for (std::size_t i = 0; i < charts_.size(); ++i)
        charts_[i]->SetTimeRange(from, to, i == 0 ? 0 : 3);  // a third of the width
    dailyChart_->SetTimeRange(from, to);
    if (count == 0) return QStringLiteral("；每日销量：没有记录");
    return QStringLiteral("；每日销量 %1 天").arg(count) +
           (short_ > 0 ? QStringLiteral("，其中 %1 天成交记录未读全").arg(short_) : QString());
}

QString TrendWindow::MarkPriceChanges(ReportStore& store, const std::string& seller,
                                      const std::string& itemId) {
    std::vector<TimeMark> marks;
    for (const PriceEffectRow& r : PriceEffects(store, seller, itemId)) {
        // Marked at the first harvest that read the new price.
        const std::string& changed = r.changedBetween;
        const std::size_t cut = changed.find(" .. ");
        const QDateTime when =
            StoredTime(cut == std::string::npos ? changed : changed.substr(cut + 4));
        if (!when.isValid()) continue;
        marks.push_back({when, Money(r.priceOld) + QStringLiteral("→") + Money(r.priceNew)});
    }
    const int count = static_cast<int>(marks.size());
    if (dailyChart_) dailyChart_->SetTimeMarks(marks, false);
    charts_[0]->SetTimeMarks(std::move(marks), true);
    return count > 0 ? QStringLiteral("；改价 %1 次（图中虚线）").arg(count) : QString();
}

QString TrendWindow::InfoText() const {
    return lblInfo_->text();
}

QString TrendWindow::SaveImage() {
    QString name = ui::AskSaveFileName(this, suggestedName_);
    if (name.isEmpty()) return {};
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".png");
    const QPixmap picture = chartArea_->grab();
    if (!picture.save(name, "PNG")) {
        ui::ShowError(this, QStringLiteral("图片保存失败：") + name);
        return {};
    }
    return name;
}

void OpenTrendWindow(Database& db, QWidget* parent, const std::function<void(TrendWindow&)>& fill) {
    auto* window = new TrendWindow(db, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    try {
        fill(*window);
    } catch (const std::exception& e) {
        delete window;
        ShowStoreError(parent, e);
        return;
    }
    window->show();
}

}  // namespace vekt

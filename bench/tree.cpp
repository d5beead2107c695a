// Snapshot tree figures: filling the tree from 10,000 snapshots, and deleting
// one snapshot that holds 50,000 deal records and 50,000 reviews (or as many
// as --big-rows says: 500000 makes a snapshot of about a million rows). The
// deletion runs off the window thread: while it runs, a 10 ms timer asks the
// tree to repaint, and the figures show how often the window repainted and
// its longest pause.
//
//   bench_tree [--big-rows N]

#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Dialogs.h"
#include "app/FmMain.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        std::exit(2);
    }
}

std::string SidOf(int n) {
    char sid[32];
    std::snprintf(sid, sizeof sid, "2012%013d", n);
    return sid;
}

// Fills the file in one transaction: `snapshots` ShopList rows (each with a
// few items, deal records and reviews), and one more, the newest, with
// `bigRows` deal records and as many reviews.
void Populate(const std::string& path, int snapshots, int bigRows) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "begin");
    sqlite3_stmt* shop = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into ShopList (SID, OwnerID, ShopURL, WWName, ItemCount, AddTime, "
                       "ReadType) values (?, '1', 'http://shop1.taobao.com/', ?, ?, ?, 0)",
                       -1, &shop, nullptr);
    sqlite3_stmt* item = nullptr;
    sqlite3_prepare_v2(db, "insert into ItemList (sid, ItemID, title) values (?, ?, 'item')", -1,
                       &item, nullptr);
    sqlite3_stmt* buyer = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into BuyerList (sid, itemid, Buyer, price, amount, buytime) values "
                       "(?, ?, 'b**r', 9.5, 1, '2012-06-20 10:00:00.000')",
                       -1, &buyer, nullptr);
    sqlite3_stmt* rate = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into RateList (sid, itemid, rateContent, rateDate) values "
                       "(?, ?, '好评', '2012-06-20 10:00:00.000')",
                       -1, &rate, nullptr);
    auto row = [](sqlite3_stmt* stmt, const std::string& a, const std::string& b) {
        sqlite3_bind_text(stmt, 1, a.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, b.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    };
    for (int n = 0; n <= snapshots; ++n) {
        const std::string sid = SidOf(n);
        const bool big = n == snapshots;
        const std::string time = vekt::FormatDbDateTime(40000.0 + n / 100.0);
        sqlite3_bind_text(shop, 1, sid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(shop, 2, ("卖家" + std::to_string(n % 700)).c_str(), -1,
                          SQLITE_TRANSIENT);
        sqlite3_bind_int(shop, 3, big ? 500 : 5);
        sqlite3_bind_text(shop, 4, time.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(shop);
        sqlite3_reset(shop);
        const int items = big ? 500 : 5;
        const int records = big ? bigRows : 5;
        for (int i = 0; i < items; ++i) row(item, sid, std::to_string(i));
        for (int i = 0; i < records; ++i) {
            row(buyer, sid, std::to_string(i % items));
            row(rate, sid, std::to_string(i % items));
        }
    }
    for (sqlite3_stmt* s : {shop, item, buyer, rate}) sqlite3_finalize(s);
    Exec(db, "commit");
    sqlite3_close(db);
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    vekt::ui::SetAutoAnswer(true);

    constexpr int kSnapshots = 10000;
    int kBigRows = 50000;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--big-rows")) kBigRows = std::atoi(argv[i + 1]);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const std::string path = (folder + "vektdb.hdb").toStdString();
    vekt::Database::CreateFile(path);
    auto start = Clock::now();
    Populate(path, kSnapshots, kBigRows);
    std::printf("populated %d snapshots (+1 with %d deal records and %d reviews) in %.2f s\n",
                kSnapshots, kBigRows, kBigRows, Seconds(start));

    vekt::FmMainOptions options;
    options.startUpdateCheck = false;
    vekt::TFmMain window(folder, vekt::HostSettings::Defaults(), options);
    window.show();
    auto* tree = window.findChild<QTreeWidget*>("tv");

    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        start = Clock::now();
        window.FillTree();
        best = std::min(best, Seconds(start));
    }
    std::printf("fill tree from %d snapshots: %.3f s (best of 5; target < 0.3 s)\n",
                tree->topLevelItemCount(), best);

    // The newest snapshot is the big one: it sits at the top. Deleting it
    // through the window: confirmation (answered Yes), the four deletes, the refill.
    tree->setCurrentItem(tree->topLevelItem(0));
    window.tvClick();
    const std::string sid = window.CurrentShop()->Sid;
    vekt::ui::SetNextAnswer(QMessageBox::Yes);
    PaintCounter counter;
    tree->viewport()->installEventFilter(&counter);
    QTimer ticker;
    int ticks = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
        tree->viewport()->update();
    });
    QEventLoop loop;
    QObject::connect(&window, &vekt::TFmMain::deletionFinished, &loop, &QEventLoop::quit);
    start = Clock::now();
    window.DeleteSelectedShop();
    const double onWindowThread = Seconds(start);
    sinceTick.start();
    ticker.start(10);
    if (window.Deleting()) loop.exec();
    ticker.stop();
    const double whole = Seconds(start);
    std::printf(
        "while deleting: the window thread returned after %.3f s; %d timer ticks, %d repaints "
        "of the tree, longest pause of the window %lld ms\n",
        onWindowThread, ticks, counter.paints, static_cast<long long>(longestGapMs));
    vekt::Query check(*window.Db());
    check.Open("select count(*) as n from BuyerList where sid = ?", {vekt::Value{sid}});
    std::printf(
        "delete a snapshot with %d deal records and %d reviews: %.3f s including the "
        "refill of %d nodes (target < 0.5 s; %lld deal records left)\n",
        kBigRows, kBigRows, whole, tree->topLevelItemCount(),
        static_cast<long long>(check.AsInteger("n")));
    return 0;
}

// Snapshot tree figures at a year of daily use and beyond, side by side in
// one run, each in a fresh process (so that no case warms the caches of the
// next):
//
//  - filling the tree from 10,000 and from 100,000 snapshots, with and
//    without RunInfo rows (an older or imported file has none): the best of
//    five refills, and the memory the filled tree holds beyond an empty one;
//  - the desktop's start to its first paint with 10,000 snapshots, with and
//    without RunInfo rows, against its start on an empty database;
//  - deleting one snapshot of a million rows (500,000 deal records and as
//    many reviews; --big-rows says how many of each) beside 10,000 others:
//    the deletes run off the window thread while a 10 ms timer asks the
//    tree to repaint; the figures are the refill after it and the longest
//    pause of the window thread from the click to the refilled tree.
//
// The snapshots belong to sellers harvested once a day (365 snapshots per
// seller, at least 20 sellers), each with five items, deal records and
// reviews, written by a quick SQL fill into a file made by the store.
//
//   bench_tree [--big-rows N]
//   bench_tree --year FILE [N]  writes 20 sellers x 365 daily snapshots (or
//                               N, at 365 a seller) into a new file FILE,
//                               for trying the desktop on it
//
// The cases run as `bench_tree --case KIND FOLDER`, one process each.

#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/FmMain.h"
#include "app/MemoryReuse.h"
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

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(2);
    }
    return stmt;
}

void Bind(sqlite3_stmt* stmt, int column, const std::string& text) {
    sqlite3_bind_text(stmt, column, text.c_str(), -1, SQLITE_TRANSIENT);
}

void Step(sqlite3_stmt* stmt) {
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
}

std::string SidOf(int n) {
    char sid[32];
    std::snprintf(sid, sizeof sid, "2026%013d", n);
    return sid;
}

// What a benchmark file holds.
struct YearShape {
    int snapshots = 0;
    int sellers = 20;
    bool runInfo = true;
    int bigRows = 0;  // deal records (and as many reviews) of one more, newest snapshot
    // RunInfo.DetailsRemovedAt on the snapshots older than this many days
    // (0: none; the column is added when the file lacks it).
    int thinnedBeforeDays = 0;
};

// Snapshot n is seller n % sellers on day n / sellers, harvested in the
// morning, a minute apart per seller. Most runs end complete; a few are
// stopped, blocked or complete with items not read, as a year of mornings
// has them.
void Populate(const std::string& path, const YearShape& shape) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "begin");
    sqlite3_stmt* shop = Prepare(db,
                                 "insert into ShopList (SID, OwnerID, ShopURL, WWName, ItemCount, "
                                 "AddTime, ReadType) values (?, ?, ?, ?, ?, ?, 0)");
    sqlite3_stmt* item = Prepare(
        db, "insert into ItemList (sid, ItemID, title, price, sellcount) values (?, ?, ?, 9.5, 3)");
    sqlite3_stmt* buyer = Prepare(db,
                                  "insert into BuyerList (sid, itemid, Buyer, price, amount, "
                                  "buytime) values (?, ?, 'b**r', 9.5, 1, ?)");
    sqlite3_stmt* rate = Prepare(db,
                                 "insert into RateList (sid, itemid, rateContent, rateDate) "
                                 "values (?, ?, '好评', ?)");
    sqlite3_stmt* run = Prepare(db,
                                "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, "
                                "ItemsFailed, ItemsBlocked, ItemsStopped, StartedAt, EndedAt, "
                                "Threads, MaxBuyers, MaxReviews, Note, Owner) values "
                                "(?, ?, ?, ?, ?, ?, ?, ?, ?, 6, 300, 300, ?, '')");
    const double firstDay = vekt::EncodeDateTime({2026, 1, 1, 8, 0, 0, 0});
    const int total = shape.snapshots + (shape.bigRows > 0 ? 1 : 0);
    for (int n = 0; n < total; ++n) {
        const bool big = n == shape.snapshots;
        const int seller = n % shape.sellers;
        const std::string sid = SidOf(n);
        const double added = firstDay + n / shape.sellers + seller / 1440.0;
        const std::string time = vekt::FormatDbDateTime(added);
        const std::string nick = "青柠阁" + std::to_string(seller + 1);
        const int items = big ? 500 : 5;
        const int records = big ? shape.bigRows : 5;
        Bind(shop, 1, sid);
        Bind(shop, 2, std::to_string(1000 + seller));
        Bind(shop, 3, "http://shop" + std::to_string(1000 + seller) + ".taobao.com/");
        Bind(shop, 4, nick);
        sqlite3_bind_int(shop, 5, items);
        Bind(shop, 6, time);
        Step(shop);
        for (int i = 0; i < items; ++i) {
            Bind(item, 1, sid);
            Bind(item, 2, std::to_string(5000 + i));
            Bind(item, 3, "宝贝" + std::to_string(i + 1));
            Step(item);
        }
        for (int i = 0; i < records; ++i)
            for (sqlite3_stmt* stmt : {buyer, rate}) {
                Bind(stmt, 1, sid);
                Bind(stmt, 2, std::to_string(5000 + i % items));
                Bind(stmt, 3, time);
                Step(stmt);
            }
        if (!shape.runInfo) continue;
        const int kind = n % 97;
        const char* status = kind == 3 ? "stopped" : kind == 5 ? "blocked" : "complete";
        const int failed = kind == 7 ? 1 : 0;
        const int blocked = kind == 5 ? 3 : 0;
        const int stopped = kind == 3 || kind == 5 ? 2 : 0;
        const int listed = items + failed + blocked + stopped;
        Bind(run, 1, sid);
        Bind(run, 2, status);
        sqlite3_bind_int(run, 3, listed);
        sqlite3_bind_int(run, 4, items);
        sqlite3_bind_int(run, 5, failed);
        sqlite3_bind_int(run, 6, blocked);
        sqlite3_bind_int(run, 7, stopped);
        Bind(run, 8, time);
        Bind(run, 9, vekt::FormatDbDateTime(added + 10 / 1440.0));
        Bind(run, 10, kind == 5 ? "连续3个宝贝被拦截" : "");
        Step(run);
    }
    for (sqlite3_stmt* s : {shop, item, buyer, rate, run}) sqlite3_finalize(s);
    if (shape.thinnedBeforeDays > 0 && shape.runInfo) {
        sqlite3_stmt* has = Prepare(
            db, "select count(*) from pragma_table_info('RunInfo') where name='DetailsRemovedAt'");
        sqlite3_step(has);
        const bool present = sqlite3_column_int(has, 0) > 0;
        sqlite3_finalize(has);
        if (!present) Exec(db, "alter table RunInfo add column DetailsRemovedAt text default ''");
        const std::string cut = vekt::FormatDbDateTime(firstDay + shape.snapshots / shape.sellers -
                                                       shape.thinnedBeforeDays);
        const std::string sql = "update RunInfo set DetailsRemovedAt='" +
                                vekt::FormatDbDateTime(firstDay + shape.snapshots / shape.sellers) +
                                "' where SID in (select SID from ShopList where AddTime < '" + cut +
                                "')";
        Exec(db, sql.c_str());
        Exec(db, ("delete from BuyerList where sid in (select SID from ShopList where AddTime < '" +
                  cut + "')")
                     .c_str());
        Exec(db, ("delete from RateList where sid in (select SID from ShopList where AddTime < '" +
                  cut + "')")
                     .c_str());
    }
    Exec(db, "commit");
    sqlite3_close(db);
}

void MakeFile(const QString& folder, const YearShape& shape) {
    const std::string path = (folder + "vektdb.hdb").toStdString();
    vekt::Database::CreateFile(path);
    Populate(path, shape);
}

long StatusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ')[0].toLong();
    return -1;
}

// The peak of the resident memory starts again from what is resident now.
void ResetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Snapshot nodes of the tree: a seller node counts as its snapshots.
int SnapshotNodes(const QAbstractItemModel& model) {
    int count = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex node = model.index(row, 0);
        count += model.hasChildren(node) ? model.rowCount(node) : 1;
    }
    return count;
}

// Counts the paints of a widget and tells the first one.
class PaintWatch : public QObject {
public:
    int paints = 0;
    std::function<void()> firstPaint;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && ++paints == 1 && firstPaint) firstPaint();
        return false;
    }
};

vekt::FmMainOptions BenchOptions() {
    vekt::FmMainOptions options;
    options.startUpdateCheck = false;
    return options;
}

// --case fill: the memory of the filled tree and the best of five refills.
int FillCase(const QString& folder) {
    vekt::StartDatabase opened = vekt::OpenStartDatabase(folder, {}, {});
    if (!opened.db) return 1;
    vekt::TFmMain window(folder, *opened.db, opened.inUse, vekt::HostSettings::Defaults(),
                         BenchOptions());
    malloc_trim(0);
    const long before = StatusKb("RssAnon:");
    const long residentBefore = StatusKb("VmRSS:");
    const std::size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
    ResetPeakMemory();
    auto start = Clock::now();
    window.show();
    QApplication::processEvents();
    const double first = Seconds(start);
    const long peak = StatusKb("VmHWM:");
    malloc_trim(0);
    const long after = StatusKb("RssAnon:");
    const std::size_t heapAfter = mallinfo2().uordblks + mallinfo2().hblkhd;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        start = Clock::now();
        window.FillTree();
        best = std::min(best, Seconds(start));
    }
    auto* tree = window.findChild<QTreeView*>("tv");
    std::printf("%d %.4f %.4f %ld %ld %ld\n", SnapshotNodes(*tree->model()), best, first,
                (after - before) / 1024, (peak - residentBefore) / 1024,
                static_cast<long>((heapAfter - std::min(heapAfter, heapBefore)) >> 20));
    return 0;
}

// --case start: the time from the program's start to the first paint of the
// tree, as the desktop starts (the parent adds the process's own start).
int StartCase(const QString& folder) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    vekt::StartDatabase opened = vekt::OpenStartDatabase(folder, {}, {});
    if (!opened.db) return 1;
    vekt::TFmMain window(folder, *opened.db, opened.inUse, vekt::HostSettings::Defaults(),
                         BenchOptions());
    PaintWatch watch;
    window.findChild<QTreeView*>("tv")->viewport()->installEventFilter(&watch);
    watch.firstPaint = [] {
        std::printf("painted\n");
        std::fflush(stdout);
        std::_Exit(0);
    };
    window.showMaximized();
    return QApplication::exec();
}

// --case delete: the newest snapshot (the big one, first in the tree) is
// deleted through the window, answered Yes.
int DeleteCase(const QString& folder) {
    vekt::StartDatabase opened = vekt::OpenStartDatabase(folder, {}, {});
    if (!opened.db) return 1;
    vekt::TFmMain window(folder, *opened.db, opened.inUse, vekt::HostSettings::Defaults(),
                         BenchOptions());
    window.show();
    QApplication::processEvents();
    auto* tree = window.findChild<QTreeView*>("tv");
    tree->setCurrentIndex(tree->model()->index(0, 0));
    window.tvClick();
    const std::string sid = window.CurrentShop()->Sid;
    vekt::ui::SetNextAnswer(QMessageBox::Yes);
    PaintWatch paints;
    tree->viewport()->installEventFilter(&paints);
    QTimer ticker;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
        tree->viewport()->update();
    });
    QEventLoop loop;
    QObject::connect(&window, &vekt::TFmMain::deletionFinished, &loop, &QEventLoop::quit);
    sinceTick.start();
    ticker.start(10);
    // The question box has the focus while it is shown; answered, it gives
    // the focus back to the window, as a user's answer does.
    QWidget question;
    question.show();
    question.activateWindow();
    QApplication::processEvents();
    auto start = Clock::now();
    window.DeleteSelectedShop();
    question.close();
    window.activateWindow();
    if (window.Deleting()) loop.exec();
    // The pause of the refill at the end counts too.
    QApplication::processEvents();
    longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
    ticker.stop();
    const double whole = Seconds(start);
    double refill = 1e9;
    for (int round = 0; round < 5; ++round) {
        start = Clock::now();
        window.RefillTree();
        refill = std::min(refill, Seconds(start));
    }
    vekt::Query check(window.Db());
    check.Open("select count(*) as n from BuyerList where sid = ?", {vekt::Value{sid}});
    std::printf("%.3f %.4f %lld %d %lld\n", whole, refill, static_cast<long long>(longestGapMs),
                paints.paints, static_cast<long long>(check.AsInteger("n")));
    return 0;
}

int RunCase(const char* kind, const QString& folder) {
    vekt::KeepFreedMemoryForReuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int argc = 1;
    char name[] = "bench_tree";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    vekt::ui::SetAutoAnswer(true);
    if (!std::strcmp(kind, "fill")) return FillCase(folder);
    if (!std::strcmp(kind, "start")) return StartCase(folder);
    if (!std::strcmp(kind, "delete")) return DeleteCase(folder);
    return 2;
}

// Runs one case in a process of its own; its answer line, and the wall time
// from the start of the process to that line.
std::string Child(const std::string& self, const char* kind, const QString& folder,
                  double* wall = nullptr) {
    const std::string command =
        "'" + self + "' --case " + kind + " '" + folder.toStdString() + "' 2>/dev/null";
    const auto start = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    char line[512] = {};
    if (!std::fgets(line, sizeof line, pipe)) line[0] = 0;
    if (wall) *wall = Seconds(start);
    pclose(pipe);
    return line;
}

struct FillFigures {
    int nodes = 0;
    double best = 0, first = 0;
    long rssMb = 0, peakMb = 0, heapMb = 0;
};

FillFigures Fill(const std::string& self, const QString& folder) {
    FillFigures f;
    std::sscanf(Child(self, "fill", folder).c_str(), "%d %lf %lf %ld %ld %ld", &f.nodes, &f.best,
                &f.first, &f.rssMb, &f.peakMb, &f.heapMb);
    return f;
}

double BestStart(const std::string& self, const QString& folder) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        double wall = 0;
        if (Child(self, "start", folder, &wall).rfind("painted", 0) == 0)
            best = std::min(best, wall);
    }
    return best;
}

QString NewFolder(QTemporaryDir& top, const char* name) {
    const QString folder = top.path() + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('/');
    QDir().mkpath(folder);
    return folder;
}

int WriteYear(const char* file, int snapshots) {
    if (QFile::exists(QString::fromLocal8Bit(file))) {
        std::fprintf(stderr, "bench_tree: %s exists; give a new file\n", file);
        return 2;
    }
    vekt::Database::CreateFile(file);
    YearShape shape;
    shape.snapshots = snapshots;
    shape.sellers = std::max(20, (snapshots + 364) / 365);
    shape.thinnedBeforeDays = 90;
    Populate(file, shape);
    std::printf("wrote %d snapshots of %d sellers into %s\n", shape.snapshots, shape.sellers, file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--case"))
        return RunCase(argv[2], QString::fromLocal8Bit(argv[3]));
    if ((argc == 3 || argc == 4) && !std::strcmp(argv[1], "--year"))
        return WriteYear(argv[2], argc == 4 ? std::atoi(argv[3]) : 20 * 365);
    int bigRows = 500000;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--big-rows")) bigRows = std::atoi(argv[i + 1]);
    char selfPath[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    const std::string self = length > 0 ? std::string(selfPath, length) : std::string(argv[0]);

    QTemporaryDir top;
    struct Case {
        const char* name;
        YearShape shape;
    };
    auto shapeOf = [](int snapshots, bool runInfo) {
        YearShape shape;
        shape.snapshots = snapshots;
        shape.sellers = std::max(20, (snapshots + 364) / 365);
        shape.runInfo = runInfo;
        return shape;
    };
    const Case cases[] = {{"empty", shapeOf(0, true)},
                          {"10k", shapeOf(10000, true)},
                          {"10k-norun", shapeOf(10000, false)},
                          {"100k", shapeOf(100000, true)},
                          {"100k-norun", shapeOf(100000, false)}};
    auto start = Clock::now();
    for (const Case& c : cases) MakeFile(NewFolder(top, c.name), c.shape);
    YearShape bigShape = shapeOf(10000, true);
    bigShape.bigRows = bigRows;
    const QString bigFolder = NewFolder(top, "delete");
    MakeFile(bigFolder, bigShape);
    std::printf("files written in %.1f s (sellers: %d at 10,000 snapshots, %d at 100,000)\n",
                Seconds(start), shapeOf(10000, true).sellers, shapeOf(100000, true).sellers);

    auto folderOf = [&](const char* name) {
        return top.path() + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('/');
    };
    // Memory: what the filled tree holds beyond the empty one, as anonymous
    // resident memory and as heap in use; the peak counts the database
    // file's mapped pages too.
    std::printf("\n%-34s %8s %10s %10s %9s %8s %8s\n", "tree fill", "nodes", "refill s", "first s",
                "anon MB", "heap MB", "peak MB");
    FillFigures empty{};
    for (const Case& c : cases) {
        const FillFigures f = Fill(self, folderOf(c.name));
        if (!std::strcmp(c.name, "empty")) empty = f;
        std::printf("%-34s %8d %10.4f %10.4f %9ld %8ld %8ld\n",
                    (std::string(c.name) + (c.shape.runInfo ? "" : " (no RunInfo rows)")).c_str(),
                    f.nodes, f.best, f.first, f.rssMb - empty.rssMb, f.heapMb - empty.heapMb,
                    f.peakMb - empty.peakMb);
    }
    std::printf(
        "targets: 10,000 <= 0.1 s and <= 50 MB more than the empty tree; "
        "100,000 <= 0.5 s\n");

    std::printf("\n%-44s %12s %12s\n", "desktop start to first paint (best of 3)", "seconds",
                "x empty");
    const double emptyStart = BestStart(self, folderOf("empty"));
    for (const char* name : {"empty", "10k", "10k-norun"}) {
        const double s = !std::strcmp(name, "empty") ? emptyStart : BestStart(self, folderOf(name));
        std::printf("%-44s %12.3f %12.2f\n", name, s, s / emptyStart);
    }
    std::printf("target: <= 2x the start with an empty database\n");

    double whole = 0, refill = 0;
    long long longest = 0, left = -1;
    int paints = 0;
    std::sscanf(Child(self, "delete", bigFolder).c_str(), "%lf %lf %lld %d %lld", &whole, &refill,
                &longest, &paints, &left);
    std::printf(
        "\ndelete one snapshot of %d rows beside 10,000: %.3f s in all, refill %.4f s, longest "
        "pause of the window thread %lld ms, %d repaints, %lld deal records left\n",
        2 * bigRows, whole, refill, longest, paints, left);
    std::printf("targets: refill <= 0.1 s, longest pause <= 50 ms\n");
    return 0;
}

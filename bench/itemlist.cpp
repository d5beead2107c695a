// The item list with a snapshot of 20,000 items: showing the snapshot
// (query, fill, sort, footer) against the bare query read through the store,
// switching the period and the footer mode, moving the focus to an item
// with 300 deal records and 300 reviews, the workbook export of the list,
// and the program's memory with the snapshot shown.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ItemListSnapshot.h"
#include "app/FmMain.h"
#include "app/MemoryReuse.h"
#include "net/HostSettings.h"
#include "store/Database.h"
#include "store/Query.h"
#include "views/DetailModels.h"
#include "views/ExportWorkbook.h"
#include "views/ItemListModel.h"
#include "views/ItemListView.h"

using namespace vekt;
using bench::ChooseOnlySnapshot;
using bench::FillSnapshot;
using bench::kItems;
using bench::kSid;
using bench::ShowChosenSnapshot;

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time during a run cannot distort a figure.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Finds the first status line that begins with `field` and returns the number after it: with
// "VmRSS:", a line "VmRSS:   204800 kB" gives 204800. The colon belongs to the argument. Returns
// -1 when the file cannot be opened or no line matches.
long StatusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(strlen(field))).trimmed().split(' ')[0].toLong();
    return -1;
}

}  // namespace

// The steps share one window and run in a fixed order, each starting from the state the one before
// left. The exit code is 1 only when the database does not open or the snapshot cannot be chosen;
// a missed target shows in the printed figures alone.
int main(int argc, char** argv) {
    // Must come before the QApplication, which loads its platform plugin when constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the desktop program starts.
    KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    // Holds the database and the exported workbook, and is deleted with them on return. Declared
    // before the window and the opened database, it is destroyed after both.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const std::string dbPath = (folder + "vektdb.hdb").toStdString();
    Database::CreateFile(dbPath);
    const DateTime now = NowDateTime();
    {
        // The inner scope closes this connection before OpenStartDatabase opens the same folder.
        Database db(dbPath);
        const auto start = Clock::now();
        FillSnapshot(db, now);
        std::printf("fixture: %d items written in %.2f s\n", kItems, Seconds(start));
    }

    FmMainOptions options;
    options.startUpdateCheck = false;
    StartDatabase opened = OpenStartDatabase(folder, {}, {});
    if (!opened.db) return 1;
    TFmMain window(folder, *opened.db, opened.inUse, HostSettings::Defaults(), options);
    window.show();
    QApplication::processEvents();
    ItemListView* view = window.ItemView();
    auto* lst = window.findChild<QTreeView*>(QStringLiteral("lst"));

    // The window shows the snapshot chosen in its tree.
    if (!ChooseOnlySnapshot(window)) {
        std::fprintf(stderr, "bench_itemlist: the tree does not hold the one snapshot\n");
        return 1;
    }

    // The bare query read through the store, and showing the snapshot, in
    // turns; the medians of five rounds, since the machine is shared.
    auto bareRead = [&] {
        // The time covers the query and turning every cell into text. Summing the lengths gives
        // the reads a result that is used, so they cannot be optimised away; the clock is read
        // before anything is printed.
        const auto start = Clock::now();
        Query q(window.Db());
        q.Open(
            "select sid, ItemID, title, price, sellcount, allow_quantity, Commentcount, pv, "
            "shareCount, FavCount, "
            "SellAmount, UpdateTime from ItemList where sid=? order by ID",
            {Value{kSid}});
        std::size_t sink = 0;
        for (int r = 0; r < q.RecordCount(); ++r)
            for (int c = 0; c < static_cast<int>(q.ColumnNames().size()); ++c)
                sink += Query::ToText(q.FieldAt(r, c)).size();
        const double seconds = Seconds(start);
        if (sink == 0) std::printf("nothing read\n");
        return seconds;
    };
    auto showSnapshot = [&] { return ShowChosenSnapshot(window); };
    std::vector<double> bares, shows;
    for (int round = 0; round < 5; ++round) {
        bares.push_back(bareRead());
        shows.push_back(showSnapshot());
    }
    std::sort(bares.begin(), bares.end());
    std::sort(shows.begin(), shows.end());
    // Index 2 is the middle of five sorted times: 0.30, 0.31, 0.35, 0.40 and 0.90 give 0.35, so
    // one slow round does not count. It has to change along with the number of rounds.
    const double bare = bares[2], show = shows[2];
    std::printf("bare query and read:        %7.3f s (%d rows, median of 5)\n", bare,
                view->Model()->rowCount());
    std::printf(
        "show the snapshot:          %7.3f s = %.2f x the bare query (median of 5; target <= 2.5 "
        "x)\n",
        show, show / bare);
    auto start = Clock::now();

    view->ShowItems(PeriodKind::LastMonth);
    // Handled inside the timed span, so that events the switch leaves queued, such as repaints,
    // count towards the figure.
    QApplication::processEvents();
    std::printf("switch period (last month): %7.3f s (%d rows; target < 0.3 s)\n", Seconds(start),
                view->Model()->rowCount());
    start = Clock::now();
    view->ShowItems(PeriodKind::All);
    QApplication::processEvents();
    std::printf("switch period (all):        %7.3f s (target < 0.3 s)\n", Seconds(start));

    start = Clock::now();
    view->SwitchFooterMode();
    QApplication::processEvents();
    std::printf("switch footer mode:         %7.3f s (target < 0.3 s)\n", Seconds(start));
    // Untimed: puts the footer back to its first mode, which the totals screenshot below relies
    // on.
    view->SwitchFooterMode();

    // Focus the item with 300 deal records and 300 reviews that is not shown first.
    const int node = 5;
    start = Clock::now();
    // The model index takes a row, so the node number is first translated to the row it has now.
    lst->setCurrentIndex(view->Model()->index(view->Model()->RowOfNode(node), cxTitle));
    QApplication::processEvents();
    std::printf(
        "focus change with details:  %7.3f s (%d deal records, %d reviews; target < 0.05 s)\n",
        Seconds(start), view->BuyerModel()->rowCount(), view->RateModel()->rowCount());

    start = Clock::now();
    const bool ok = ExportListToWorkbook(*view->Model(), dir.filePath("items"), &window);
    std::printf("workbook export:            %7.3f s (%s, %lld bytes; target < 3 s)\n",
                Seconds(start), ok ? "saved" : "failed",
                static_cast<long long>(QFile(dir.filePath("items.xlsx")).size()));

    // With --screenshot DIR: the main window in totals and averages mode, as PNG files.
    const QStringList args = QCoreApplication::arguments();
    const int shotAt = static_cast<int>(args.indexOf(QStringLiteral("--screenshot")));
    // indexOf gives -1 without the option, and index 0 is the program itself. An option with no
    // directory after it is ignored.
    if (shotAt > 0 && shotAt + 1 < args.size()) {
        const QString shots = args[shotAt + 1];
        window.resize(1280, 760);
        lst->setCurrentIndex(view->Model()->index(view->Model()->RowOfNode(node), cxTitle));
        QApplication::processEvents();
        window.grab().save(shots + "/itemlist-totals.png");
        view->SwitchFooterMode();
        QApplication::processEvents();
        window.grab().save(shots + "/itemlist-averages.png");
        // Exported before the footer is switched back, so the workbook is written in averages
        // mode.
        ExportListToWorkbook(*view->Model(), shots + "/itemlist-averages.xlsx", &window);
        view->SwitchFooterMode();
        std::printf("screenshots and the averages workbook in %s\n", qPrintable(shots));
    }

    // Read last, so the peak also covers filling the database, the export and any screenshots. The
    // division turns kB into MB: 204800 gives 200.
    std::printf("memory: resident %ld MB, peak %ld MB (target < 200 MB)\n",
                StatusKb("VmRSS:") / 1024, StatusKb("VmHWM:") / 1024);
    return 0;
}

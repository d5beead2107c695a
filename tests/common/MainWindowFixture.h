#pragma once

// A main window over a database in a temporary folder, for GUI tests.
// Header only: tests/common holds no test program of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/Dialogs.h"
#include "app/FmMain.h"
#include "app/SnapshotTreeModel.h"
#include "app/StartDatabase.h"
#include "net/HostSettings.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vekt::testing {

// Host settings that reach nothing outside the test.
inline HostSettings TestHosts() {
    HostSettings hosts = HostSettings::Defaults();
    hosts.versionInfoHost = "http://127.0.0.1:9";
    hosts.helpPageHost = "http://help.test.localhost:9";
    hosts.secondBrandPageHost = "http://second.test.localhost:9";
    hosts.supportNote = "(旺旺:test QQ:1)";
    return hosts;
}

inline DateTime Day(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return EncodeDateTime({year, month, day, hour, minute, second, 0});
}

// One ShopList row.
inline void AddShop(Database& db, const std::string& sid, const std::string& nick,
                    std::int64_t itemCount, DateTime addTime, const std::string& url = {}) {
    Query q(db);
    q.OpenInsertCursor("ShopList");
    q.Append();
    q.Set("SID", Value{sid});
    q.Set("OwnerID", Value{std::string("1000")});
    q.Set("ShopURL", Value{url.empty() ? "http://shop" + sid + ".taobao.com/" : url});
    q.Set("WWName", Value{nick});
    q.Set("ItemCount", Value{itemCount});
    q.Set("ReadType", Value{std::int64_t{0}});
    q.SetDateTime("AddTime", addTime);
    q.Post();
}

// `count` rows of one snapshot in each of ItemList, BuyerList and RateList.
inline void AddSnapshotRows(Database& db, const std::string& sid, int count) {
    Query q(db);
    for (const char* table : {"ItemList", "BuyerList", "RateList"}) {
        q.OpenInsertCursor(table);
        for (int i = 0; i < count; ++i) {
            q.Append();
            q.Set("sid", Value{sid});
            q.Set(std::string_view(table) == "ItemList" ? "ItemID" : "itemid",
                  Value{std::to_string(1000 + i)});
            q.Post();
        }
    }
}

inline int CountRows(Database& db, const std::string& table, const std::string& sid) {
    Query q(db);
    q.Open("select count(*) as n from " + table + " where sid = ?", {Value{sid}});
    return static_cast<int>(q.AsInteger("n"));
}

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ui::ResetShown();
        ui::SetAutoAnswer(true);
    }
    void TearDown() override {
        window_.reset();
        ui::SetAutoAnswer(false);
        ui::ResetShown();
    }

    // The program's folder, ending with the path delimiter.
    QString Folder() const { return dir_.path() + QLatin1Char('/'); }
    std::string PathOf(const char* name) const { return (Folder() + name).toStdString(); }

    // A new database with the five tables, closed again.
    std::string CreateDatabase(const char* name = "vektdb.hdb") {
        std::string path = PathOf(name);
        Database::CreateFile(path);
        return path;
    }

    // Opens the database as the program's start does (a failure is told in
    // its message box), closing the one of a window built before.
    StartDatabase& OpenStart(const FmMainOptions& options = {}) {
        window_.reset();
        start_ = OpenStartDatabase(Folder(), options.userDataFolder, options.databaseAddress);
        return start_;
    }
    // Opens the database and builds the window on it; throws (failing the
    // test) when the database does not open.
    TFmMain& MakeWindowWith(const FmMainOptions& options, const HostSettings& hosts = TestHosts()) {
        OpenStart(options);
        if (!start_.db) throw std::runtime_error("the database did not open: " + start_.error);
        window_ = std::make_unique<TFmMain>(Folder(), *start_.db, start_.inUse, hosts, options);
        return *window_;
    }
    // The same, by default without the update check.
    TFmMain& MakeWindow(HostSettings hosts = TestHosts(), bool updateCheck = false) {
        FmMainOptions options;
        options.startUpdateCheck = updateCheck;
        return MakeWindowWith(options, hosts);
    }
    // Builds and shows it: the tree is filled and no snapshot is current.
    TFmMain& OpenWindow(HostSettings hosts = TestHosts()) {
        MakeWindow(std::move(hosts));
        window_->show();
        QApplication::processEvents();
        return *window_;
    }

    // The snapshot tree: a node per seller, its snapshots below it.
    QTreeView* Tree() const { return window_->findChild<QTreeView*>("tv"); }
    SnapshotTreeModel* TreeModel() const {
        return qobject_cast<SnapshotTreeModel*>(Tree()->model());
    }
    // The seller nodes' texts, top to bottom.
    QStringList SellerTexts() const {
        QStringList texts;
        for (int row = 0; row < TreeModel()->rowCount(); ++row)
            texts << TreeModel()->index(row, 0).data().toString();
        return texts;
    }
    // Every snapshot node, opened or not, in the tree's order: seller by
    // seller, each seller's newest first. Rows below count in this order.
    std::vector<QModelIndex> SnapshotNodes() const {
        std::vector<QModelIndex> nodes;
        const SnapshotTreeModel& model = *TreeModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex seller = model.index(row, 0);
            for (int child = 0; child < model.rowCount(seller); ++child)
                nodes.push_back(model.index(child, 0, seller));
        }
        return nodes;
    }
    int SnapshotCount() const { return static_cast<int>(SnapshotNodes().size()); }
    QStringList TreeTexts() const {
        QStringList texts;
        for (const QModelIndex& node : SnapshotNodes()) texts << node.data().toString();
        return texts;
    }
    // Whether a snapshot node's text is `described` ("abc [52个宝贝]")
    // followed by a harvest time, for snapshots whose time a test does not set.
    static bool IsSnapshotText(const QString& text, const QString& described) {
        static const QRegularExpression time(
            QStringLiteral("^ \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
        return text.startsWith(described) && time.match(text.mid(described.size())).hasMatch();
    }
    QModelIndex SelectedNode() const {
        const QModelIndexList selected = Tree()->selectionModel()->selectedIndexes();
        return selected.isEmpty() ? QModelIndex() : selected.first();
    }
    // A click on a node, as the mouse gives it: choosing another node shows
    // it through the selection, a click on the node already chosen shows it
    // again.
    void ClickIndex(const QModelIndex& node) {
        if (SelectedNode() == node)
            window_->tvClick();
        else
            Tree()->setCurrentIndex(node);
    }
    // A click on snapshot node `row` (its seller opened first, as a user
    // does; -1: on no node, the selection cleared).
    void ClickNode(int row) {
        if (row < 0) {
            Tree()->clearSelection();
            window_->tvClick();
            return;
        }
        const QModelIndex node = SnapshotNodes().at(static_cast<std::size_t>(row));
        Tree()->expand(node.parent());
        ClickIndex(node);
    }
    // A click on seller node `row`.
    void ClickSeller(int row) { ClickIndex(TreeModel()->index(row, 0)); }

    QTemporaryDir dir_;
    StartDatabase start_;  // outlives the window built on it
    std::unique_ptr<TFmMain> window_;
};

}  // namespace vekt::testing

#pragma once

// A main window over a database in a temporary folder, for GUI tests.
// Header only: tests/common holds no test program of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "app/FmMain.h"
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

    // Builds the window (which opens the database), by default without the update check.
    TFmMain& MakeWindow(HostSettings hosts = TestHosts(), bool updateCheck = false) {
        FmMainOptions options;
        options.startUpdateCheck = updateCheck;
        window_ = std::make_unique<TFmMain>(Folder(), hosts, options);
        return *window_;
    }
    // Builds and shows it: the tree is filled and no snapshot is current.
    TFmMain& OpenWindow(HostSettings hosts = TestHosts()) {
        MakeWindow(std::move(hosts));
        window_->show();
        QApplication::processEvents();
        return *window_;
    }

    QTreeWidget* Tree() const { return window_->findChild<QTreeWidget*>("tv"); }
    QStringList TreeTexts() const {
        QStringList texts;
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i)
            texts << Tree()->topLevelItem(i)->text(0);
        return texts;
    }
    // A click on node `row` (-1: on no node, the selection cleared), as the
    // mouse gives it: choosing another node shows it through the selection,
    // a click on the node already chosen shows it again.
    void ClickNode(int row) {
        if (row < 0) {
            Tree()->clearSelection();
            window_->tvClick();
            return;
        }
        QTreeWidgetItem* node = Tree()->topLevelItem(row);
        if (Tree()->selectedItems().value(0) == node)
            window_->tvClick();
        else
            Tree()->setCurrentItem(node);
    }

    QTemporaryDir dir_;
    std::unique_ptr<TFmMain> window_;
};

}  // namespace vekt::testing

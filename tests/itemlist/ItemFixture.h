#pragma once

// A database in a temporary folder with hand-made snapshot rows, and a
// stand-in for the main window that carries the controls the item view is
// given (named as in the main window). Shared by the item-list and export
// tests.

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "app/Dialogs.h"
#include "common/MainWindowFixture.h"
#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"
#include "store/TShop.h"
#include "views/ItemListModel.h"
#include "views/ItemListView.h"

// Readable failures for Qt strings (the QString one comes with the main-window fixture).
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(", ").toStdString() << ']';
}

namespace vekt::testing {

inline DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return EncodeDateTime({year, month, day, hour, minute, second, 0});
}

struct ItemRow {
    std::string itemId;
    std::string title;
    double price = 0;
    int sellCount = 0, allowQuantity = 0, commentCount = 0, pv = 0, shareCount = 0, favCount = 0;
    DateTime lastSell = 0;
    DateTime updateTime = 0;
};

class ItemDb {
public:
    ItemDb() {
        EXPECT_TRUE(dir_.isValid());
        path_ = dir_.filePath("vektdb.hdb").toStdString();
        Database::CreateFile(path_);
        db_ = std::make_unique<Database>(path_);
    }
    Database& Db() { return *db_; }
    QString Folder() const { return dir_.path(); }

    TShop AddShop(const std::string& sid, const std::string& nick, DateTime addTime) {
        Query q(*db_);
        q.OpenInsertCursor("ShopList");
        q.Append();
        q.Set("SID", Value{sid});
        q.Set("WWName", Value{nick});
        q.Set("ShopURL", Value{"http://shop" + sid + ".taobao.com/"});
        q.Set("ItemCount", Value{std::int64_t{0}});
        q.SetDateTime("AddTime", addTime);
        q.Post();
        TShop shop;
        shop.Sid = sid;
        shop.WWName = nick;
        shop.ShopURL = "http://shop" + sid + ".taobao.com/";
        shop.AddTime = addTime;
        return shop;
    }

    void AddItem(const std::string& sid, const ItemRow& r) { AddItemTo(*db_, sid, r); }

    static void AddItemTo(Database& db, const std::string& sid, const ItemRow& r) {
        Query q(db);
        q.OpenInsertCursor("ItemList");
        q.Append();
        q.Set("sid", Value{sid});
        q.Set("ItemID", Value{r.itemId});
        q.Set("title", Value{r.title});
        q.Set("price", Value{r.price});
        q.Set("sellcount", Value{std::int64_t{r.sellCount}});
        q.Set("SellAmount", Value{r.price * r.sellCount});
        q.Set("allow_quantity", Value{std::int64_t{r.allowQuantity}});
        q.Set("Commentcount", Value{std::int64_t{r.commentCount}});
        q.Set("pv", Value{std::int64_t{r.pv}});
        q.Set("shareCount", Value{std::int64_t{r.shareCount}});
        q.Set("FavCount", Value{std::int64_t{r.favCount}});
        q.SetDateTime("UpdateTime", r.updateTime);
        q.SetDateTime("lastSell", r.lastSell);
        q.SetDateTime("lastComment", 0);
        q.Post();
    }

    void AddBuyer(const std::string& sid, const std::string& itemId, const std::string& buyer,
                  double price, int amount, DateTime buyTime, const std::string& sku = "默认") {
        Query q(*db_);
        q.OpenInsertCursor("BuyerList");
        q.Append();
        q.Set("sid", Value{sid});
        q.Set("itemid", Value{itemId});
        q.Set("Buyer", Value{buyer});
        q.Set("price", Value{price});
        q.Set("amount", Value{std::int64_t{amount}});
        q.Set("sku", Value{sku});
        q.Set("sellamount", Value{price * amount});
        q.SetDateTime("buytime", buyTime);
        q.Post();
    }

    void AddRate(const std::string& sid, const std::string& itemId, const std::string& nick,
                 DateTime rateDate, const std::string& content = "好") {
        Query q(*db_);
        q.OpenInsertCursor("RateList");
        q.Append();
        q.Set("sid", Value{sid});
        q.Set("itemid", Value{itemId});
        q.Set("displayUserNick", Value{nick});
        q.Set("rateContent", Value{content});
        q.SetDateTime("rateDate", rateDate);
        q.Post();
    }

    int Count(const std::string& table) {
        Query q(*db_);
        q.Open("select count(*) as n from " + table);
        return static_cast<int>(q.AsInteger("n"));
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<Database> db_;
};

// The controls of the main window's centre and right panel, by name.
class FixtureWindow : public QWidget {
public:
    FixtureWindow() {
        auto* column = new QVBoxLayout(this);
        auto add = [&](QWidget* w, const char* name) {
            w->setObjectName(QString::fromLatin1(name));
            column->addWidget(w);
            return w;
        };
        add(new QLineEdit(this), "edtInfo");
        add(new QTreeView(this), "lst");
        add(new QWidget(this), "lstFooter")->setFixedHeight(22);
        add(new QLabel(this), "lblBuyerCount");
        add(new QTableView(this), "dbgBuyerList");
        add(new QLabel(this), "lblCommentCount");
        add(new QTableView(this), "dbgRateList");
        add(new QDateEdit(QDate(2012, 6, 26), this), "dtpDay");
        for (const char* name :
             {"btnShowDay", "btnStatType", "btnAllData", "btnWeek", "btnMonth", "btnThisWeek",
              "btnThisMonth", "btnExport", "btnShowItem", "btnSelectAll", "btnSelectNone",
              "btnSelectOther", "btnExportBuyer"})
            add(new QPushButton(QString::fromLatin1(name), this), name);
        add(new QStatusBar(this), "stat");
        resize(1000, 700);
    }

    // The controls as the main window gives them to the item view.
    ItemListWidgets Widgets() const {
        ItemListWidgets w{};
        w.list = Get<QTreeView>("lst");
        w.footer = Get<QWidget>("lstFooter");
        w.info = Get<QLineEdit>("edtInfo");
        w.status = Get<QStatusBar>("stat");
        w.buyerGrid = Get<QTableView>("dbgBuyerList");
        w.rateGrid = Get<QTableView>("dbgRateList");
        w.buyerCount = Get<QLabel>("lblBuyerCount");
        w.commentCount = Get<QLabel>("lblCommentCount");
        w.day = Get<QDateEdit>("dtpDay");
        w.statType = Get<QPushButton>("btnStatType");
        ItemListWidgets::Buttons& b = w.buttons;
        b.allData = Get<QPushButton>("btnAllData");
        b.week = Get<QPushButton>("btnWeek");
        b.month = Get<QPushButton>("btnMonth");
        b.thisWeek = Get<QPushButton>("btnThisWeek");
        b.thisMonth = Get<QPushButton>("btnThisMonth");
        b.showDay = Get<QPushButton>("btnShowDay");
        b.showItem = Get<QPushButton>("btnShowItem");
        b.exportList = Get<QPushButton>("btnExport");
        b.exportBuyer = Get<QPushButton>("btnExportBuyer");
        b.selectAll = Get<QPushButton>("btnSelectAll");
        b.selectNone = Get<QPushButton>("btnSelectNone");
        b.selectOther = Get<QPushButton>("btnSelectOther");
        return w;
    }

    template <typename T>
    T* Get(const char* name) const {
        T* w = findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* name) const { Get<QPushButton>(name)->click(); }
};

// A view over the fixture window, with dialogs answered by the test.
class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ui::ResetShown();
        ui::SetAutoAnswer(true);
        view_ = std::make_unique<ItemListView>(window_, window_.Widgets(), data_.Db());
        view_->SetClock([this] { return now_; });
        view_->SetItemHost("http://item.taobao.localhost:8080");
    }
    void TearDown() override {
        view_.reset();
        ui::SetAutoAnswer(false);
        ui::SetUrlOpener(nullptr);
        ui::ResetShown();
    }

    ItemListModel& Model() { return *view_->Model(); }
    QStringList DisplayedTitles() {
        QStringList titles;
        for (int row = 0; row < Model().rowCount(); ++row)
            titles << Model().index(row, cxTitle).data().toString();
        return titles;
    }

    ItemDb data_;
    FixtureWindow window_;
    std::unique_ptr<ItemListView> view_;
    DateTime now_ = At(2024, 5, 15, 10, 30);  // a Wednesday
};

}  // namespace vekt::testing

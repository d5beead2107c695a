#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "report/ExcelAutomation.h"
#include "report/ItemPeriod.h"
#include "store/DateTime.h"
#include "store/TShop.h"

class QAbstractButton;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTableView;
class QTreeView;
class QWidget;

namespace vekt {

class Database;
class DetailGrid;
class DetailTableModel;
class ItemListModel;
class ListFooter;
enum class CheckMode;

// The main window's controls that the item view works, every one of them
// given: the window builds them, the view sets them up and connects them.
struct ItemListWidgets {
    QTreeView* list;
    // An empty panel under the list; the view puts the footer row in it.
    QWidget* footer;
    QLineEdit* info;
    QStatusBar* status;
    QTableView* buyerGrid;
    QTableView* rateGrid;
    QLabel* buyerCount;
    QLabel* commentCount;
    QDateEdit* day;
    // "计算平均值" / "计算总计值": its caption follows the footer's mode.
    QAbstractButton* statType;

    // The buttons of the right panel that the view answers.
    struct Buttons {
        QAbstractButton* allData;
        QAbstractButton* week;
        QAbstractButton* month;
        QAbstractButton* thisWeek;
        QAbstractButton* thisMonth;
        QAbstractButton* showDay;
        QAbstractButton* showItem;
        QAbstractButton* exportList;
        QAbstractButton* exportBuyer;
        QAbstractButton* selectAll;
        QAbstractButton* selectNone;
        QAbstractButton* selectOther;
    } buttons;
};

// The centre of the main window: the item list of the current snapshot with
// its footer, the period buttons, the two detail grids and their count
// lines, and the export and selection buttons of the right panel.
class ItemListView : public QObject {
    Q_OBJECT
public:
    // `mainWindow` owns the controls in `widgets`, parents the dialogs and
    // tells the view when it is activated.
    ItemListView(QWidget& mainWindow, const ItemListWidgets& widgets, Database& db,
                 QObject* parent = nullptr);
    ~ItemListView() override;

    // Shows the items of `shop` for all data (period kind 0); null shows none.
    // The main window calls this at start-up and on every snapshot-chosen notice.
    void ShowShop(const TShop* shop);
    // Where the period buttons find the snapshot to show: the main window's
    // current one, asked at every press. Without a source they use the last
    // snapshot given to ShowShop. Following the main window means a snapshot
    // that was deleted, or cleared when the tree was refilled, is never
    // queried again: the buttons then do nothing.
    void SetShopSource(std::function<const TShop*()> source) { shopSource_ = std::move(source); }

    // Shows the current snapshot's items for a period kind (the six period buttons).
    void ShowItems(PeriodKind kind);
    // Shows the deal records and reviews of the focused item (lstChange); for
    // a snapshot whose details were thinned, the grids say so instead.
    void ShowDetails();
    // Shows the notice in place of grids that still show records of a
    // snapshot thinned since (the retention setting applied meanwhile). Also
    // runs whenever the main window is activated.
    void RecheckThinnedDetails();
    // "计算平均值" / "计算总计值".
    void SwitchFooterMode();
    // "查看所选宝贝": the focused item's page in the browser.
    void ShowSelectedItem();
    // "全选", "全不选", "反选".
    void SetCheckMarks(CheckMode mode);
    // "导出到EXCEL" and "导出勾选宝贝评价客户列表".
    void ExportWorkbook();
    void ExportReviewerNicks();
    // "宝贝历史" (the list's popup menu): the focused item over all of the
    // seller's snapshots, in a trend window.
    void ShowItemHistory();

    PeriodKind ItemPeriod() const { return period_; }
    // Whether the grids show the thinned-details notice.
    bool ShowsThinnedNotice() const { return thinnedShown_; }
    const std::optional<TShop>& CurrentShop() const { return shop_; }

    // Test seams: the clock for the period bounds, the item-page host and
    // the application object of the workbook export.
    void SetClock(std::function<DateTime()> clock) { clock_ = std::move(clock); }
    void SetItemHost(std::string host) { itemHost_ = std::move(host); }
    void SetExcelFactory(ExcelFactory factory) { excelFactory_ = std::move(factory); }

    ItemListModel* Model() const { return model_; }
    DetailTableModel* BuyerModel() const { return buyers_; }
    DetailTableModel* RateModel() const { return rates_; }
    ListFooter* Footer() const { return footer_; }
    QLabel* Top10Line() const { return lblTop10_; }
    DetailGrid* BuyerGrid() const { return buyerGrid_; }
    DetailGrid* RateGrid() const { return rateGrid_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool DetailsThinned(const std::string& sid);
    void ShowThinnedNotice();
    void SetUpList();
    void ConnectButtons(const ItemListWidgets::Buttons& buttons);
    void SetInfoLine(const QString& text);
    void ClearDetails();
    void UpdateFooter();
    QString AskFileName();
    int FocusedNode() const;
    void FitFigureColumns();
    const TShop* Snapshot() const;

    QWidget* mainWindow_;
    Database& db_;

    // Controls of the main window.
    QTreeView* lst_;
    QWidget* lstFooter_;
    QLineEdit* edtInfo_;
    QStatusBar* stat_;
    QTableView* dbgBuyerList_;
    QTableView* dbgRateList_;
    QLabel* lblBuyerCount_;
    QLabel* lblCommentCount_;
    QDateEdit* dtpDay_;
    QAbstractButton* btnStatType_;

    ItemListModel* model_;
    DetailTableModel* buyers_;
    DetailTableModel* rates_;
    ListFooter* footer_ = nullptr;
    QLabel* lblTop10_ = nullptr;  // "前10%宝贝占销售额 51.2%"
    DetailGrid* buyerGrid_;
    DetailGrid* rateGrid_;
    QMenu* pmItem_ = nullptr;

    std::optional<TShop> shop_;  // a copy: the snapshot tree may release its own
    std::function<const TShop*()> shopSource_;
    PeriodKind period_ = PeriodKind::All;
    bool columnsFitted_ = false;
    bool thinnedShown_ = false;
    std::function<DateTime()> clock_;
    std::string itemHost_;
    ExcelFactory excelFactory_;
    QString lastFileName_;  // the save dialog offers the name chosen last
};

}  // namespace vekt

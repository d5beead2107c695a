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

// The centre of the main window: the item list of the current snapshot with
// its footer, the period buttons, the two detail grids and their count
// lines, and the export and selection buttons of the right panel. It finds
// its controls in the main window by object name and works them from there.
class ItemListView : public QObject {
    Q_OBJECT
public:
    ItemListView(QWidget* mainWindow, Database* db, QObject* parent = nullptr);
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
    DetailGrid* BuyerGrid() const { return buyerGrid_; }
    DetailGrid* RateGrid() const { return rateGrid_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool DetailsThinned(const std::string& sid);
    void ShowThinnedNotice();
    void FindControls();
    void SetUpList();
    void ConnectButtons();
    void SetInfoLine(const QString& text);
    void ClearDetails();
    void UpdateFooter();
    QString AskFileName();
    int FocusedNode() const;
    void FitFigureColumns();
    const TShop* Snapshot() const;

    QWidget* mainWindow_;
    Database* db_;

    // Controls of the main window.
    QTreeView* lst_ = nullptr;
    QWidget* lstFooter_ = nullptr;
    QLineEdit* edtInfo_ = nullptr;
    QStatusBar* stat_ = nullptr;
    QTableView* dbgBuyerList_ = nullptr;
    QTableView* dbgRateList_ = nullptr;
    QLabel* lblBuyerCount_ = nullptr;
    QLabel* lblCommentCount_ = nullptr;
    QDateEdit* dtpDay_ = nullptr;
    QAbstractButton* btnStatType_ = nullptr;

    ItemListModel* model_;
    DetailTableModel* buyers_;
    DetailTableModel* rates_;
    ListFooter* footer_ = nullptr;
    DetailGrid* buyerGrid_ = nullptr;
    DetailGrid* rateGrid_ = nullptr;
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

#pragma once

#include <QDialog>
#include <QLocale>
#include <QString>
#include <vector>

#include "report/ExcelAutomation.h"
#include "store/DateTime.h"
#include "store/TShop.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTreeView;

namespace vekt {

class Database;
class DiffModel;
class ReportStore;
struct SnapshotDiff;
struct DiffExtras;
class ListFooter;

// The comparison window: names the snapshot the main window shows and lists
// the other snapshots of the same seller, newest first, to pick one as the
// older data. "开始对比" compares the two item by item (the earlier harvest
// as the older side) and lists every item with what changed; the list can be
// filtered by the kind of change, exported, and the seller's or an item's
// history opened as charts. Created once at start-up and kept; every show
// fills it anew from the snapshot handed in by SetSnapshot.
class TFmShopParse : public QDialog {
    Q_OBJECT
public:
    TFmShopParse(Database& db, QWidget* parent = nullptr);
    ~TFmShopParse() override;

    // What the window shows next time: the main window's current snapshot
    // and the text of its info line.
    void SetSnapshot(const TShop& shop, const QString& info);
    // The same, and on showing, the older snapshot `olderSid` of the same
    // seller is chosen and compared at once (an alert's two snapshots).
    void SetComparison(const TShop& shop, const std::string& olderSid, const QString& info);

    // Empties and refills the choice list from ShopList (the seller's rows by ID,
    // newest first, the window's own snapshot left out). Throws StoreError.
    void FillHistoryList();

    const TShop& Snapshot() const { return shop_; }

    // An entry of the choice list: AddTime as text (the time left out at
    // exactly midnight), " (", the item count, "个宝贝)".
    static QString EntryText(DateTime addTime, std::int64_t itemCount,
                             const QLocale& locale = QLocale());

    // "开始对比": compares the window's snapshot with the chosen one and
    // fills the list, its footer and the status line.
    void StartCompare();
    // "导出对比结果": the rows shown, as .xlsx or .csv by the name's extension.
    void ExportResult();
    // "趋势": the seller's history; "宝贝历史": the focused item's.
    void ShowSellerTrend();
    void ShowItemTrend();

    // Where the window keeps its size, place and column widths between runs
    // of the program (the main window's layout file); empty keeps nothing.
    void SetLayoutFile(const QString& file) { layoutFile_ = file; }

    DiffModel* Model() const { return model_; }
    // Test seam: the application object of the workbook export.
    void SetExcelFactory(ExcelFactory factory) { excelFactory_ = std::move(factory); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormShow();
    QWidget* BuildLeftPanel();
    QWidget* BuildClientArea();
    void ClearResult();
    // The ranks and price effects of the compared pair.
    DiffExtras ReadExtras(ReportStore& store, const SnapshotDiff& diff, const TShop& older,
                          const TShop& newer);
    void FitColumns();
    // The first showing takes the layout kept in the layout file.
    void RestoreLayout();
    // AddTime as the entries show it, without the item count.
    static QString TimeText(DateTime addTime, const QLocale& locale = QLocale());

    Database& db_;
    TShop shop_;
    QString info_;
    std::string compareWith_;    // compared at the next showing; empty for none
    std::vector<TShop> others_;  // the snapshots behind the entries of cbbHisList
    ExcelFactory excelFactory_;
    QString lastFileName_;
    QString layoutFile_;
    bool layoutRestored_ = false;  // tried at the first showing
    bool placed_ = false;          // a remembered place: not centred again

    QLineEdit* edtInfo_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    QLabel* lbl1_ = nullptr;
    QLabel* lbl2_ = nullptr;
    QComboBox* cbbHisList_ = nullptr;
    QPushButton* btnStarParse_ = nullptr;
    QLabel* lblPair_ = nullptr;
    QComboBox* cbbFilter_ = nullptr;
    QPushButton* btnExport_ = nullptr;
    QPushButton* btnTrend_ = nullptr;
    QTreeView* lst_ = nullptr;
    DiffModel* model_ = nullptr;
    ListFooter* footer_ = nullptr;
    QMenu* pmList_ = nullptr;
    QStatusBar* stat_ = nullptr;
    QLabel* statText_ = nullptr;
};

}  // namespace vekt

#pragma once

#include <QDialog>
#include <QLocale>
#include <QString>

#include "store/DateTime.h"
#include "store/TShop.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QStatusBar;
class QTreeView;

namespace vekt {

class Database;

// The comparison window: names the snapshot the main window shows and lists
// the other snapshots of the same seller, newest first, to pick one as the
// older data. It compares nothing yet: "开始对比" has no action and the
// result list stays empty. Created once at start-up and kept; every show
// fills it anew from the snapshot handed in by SetSnapshot.
class TFmShopParse : public QDialog {
    Q_OBJECT
public:
    TFmShopParse(Database* db, QWidget* parent = nullptr);
    ~TFmShopParse() override;

    // What the window shows next time: the main window's current snapshot
    // and the text of its info line.
    void SetSnapshot(const TShop& shop, const QString& info);

    // Empties and refills the choice list from ShopList (the seller's rows by ID,
    // newest first, the window's own snapshot left out). Throws StoreError.
    void FillHistoryList();

    const TShop& Snapshot() const { return shop_; }

    // An entry of the choice list: AddTime as text (the time left out at
    // exactly midnight), " (", the item count, "个宝贝)".
    static QString EntryText(DateTime addTime, std::int64_t itemCount,
                             const QLocale& locale = QLocale());

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    Database* db_;
    TShop shop_;
    QString info_;

    QLineEdit* edtInfo_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    QLabel* lbl1_ = nullptr;
    QLabel* lbl2_ = nullptr;
    QComboBox* cbbHisList_ = nullptr;
    QPushButton* btnStarParse_ = nullptr;
    QTreeView* lst_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QStatusBar* stat_ = nullptr;
};

}  // namespace vekt

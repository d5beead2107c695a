#include "views/ExportWorkbook.h"

#include <QApplication>
#include <QCursor>

#include "store/DateTime.h"
#include "views/ItemListModel.h"
#include "views/PlainMessage.h"

namespace vekt {

namespace {

// The hourglass for the whole screen while the export runs.
class BusyCursor {
public:
    BusyCursor() {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            active_ = true;
        }
    }
    ~BusyCursor() { Restore(); }
    void Restore() {
        if (active_) QApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = false;
};

CellValue NodeValue(const ItemListModel& list, int node, int column) {
    const TItem& it = list.ItemAt(node);
    // A figure that was not read is never written as a number: a blank would
    // count as 0 in a formula, the text is left out of sums and averages.
    if (!list.IsRead(node, column))
        return QString::fromUtf8(kNotReadMark.data(), static_cast<qsizetype>(kNotReadMark.size()));
    switch (column) {
        case cxCheck:
            return list.Checked(node);
        case cxIndex:
            return static_cast<double>(node + 1);
        case cxTitle:
            return QString::fromStdString(it.Title);
        case cxPrice:
            return it.Price;
        case cxSellCount:
            return static_cast<double>(it.SellCount);
        case cxSellAmount:
            return it.SellAmount;
        case cxallow_quantity:
            return static_cast<double>(it.AllowQuantity);
        case cxCommentCount:
            return static_cast<double>(it.CommentCount);
        case cxpv:
            return static_cast<double>(it.PV);
        case cxShareCount:
            return static_cast<double>(it.ShareCount);
        case tlcFavCount:
            return static_cast<double>(it.FavCount);
        case cxDataTime:
            return CellDateTime{StoredDateTime(it.UpdateTime)};
        default:
            return {};
    }
}

}  // namespace

bool ExportListToWorkbook(const ItemListModel& list, const QString& fileName, QWidget* owner,
                          const ExcelFactory& factory) {
    BusyCursor busy;
    std::unique_ptr<ExcelApplication> excel;
    try {
        excel = factory ? factory() : ExcelApplication::Create();
        if (!excel) throw AutomationError("no application object");
    } catch (const std::exception& e) {
        busy.Restore();
        PlainMessage(owner, QStringLiteral("创建EXCEL程序失败,请确定您电脑是否有安装EXCEL。(") +
                                QString::fromUtf8(e.what()) + QStringLiteral(")"));
        return false;
    }

    excel->Workbooks().Add();
    excel->Workbooks().Item(1).Worksheets(1).SetName(QStringLiteral("sheet1"));
    ExcelWorksheet& sheet = excel->Workbooks().Item(1).Worksheets(QStringLiteral("sheet1"));
    for (int j = 0; j < ItemColumnCount; ++j)
        sheet.SetCell(2, j + 2,
                      QString::fromUtf8(kItemColumns[j].caption.data(),
                                        static_cast<qsizetype>(kItemColumns[j].caption.size())));

    // Rows and footer; a failure here still saves what was written, then reports.
    std::exception_ptr failure;
    try {
        const int n = list.NodeCount();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < ItemColumnCount; ++j)
                sheet.SetCell(i + 3, j + 2, NodeValue(list, i, j));
        for (int j = 0; j < ItemColumnCount; ++j) {
            if (!kItemColumns[j].footerOption()) continue;
            std::optional<double> v = list.FooterValue(j);
            sheet.SetCell(n + 3, j + 2, v ? CellValue(*v) : CellValue());
        }
        // Under the footer, what it leaves out, as the list's footer says it.
        if (list.ItemsLeftOut() > 0) sheet.SetCell(n + 4, cxTitle + 2, list.FooterToolTip(cxTitle));
    } catch (...) {
        failure = std::current_exception();
    }
    excel->ActiveWorkbook().SaveAs(fileName);
    if (failure) std::rethrow_exception(failure);
    busy.Restore();
    excel->CloseActiveWorkbook();
    return true;
}

}  // namespace vekt

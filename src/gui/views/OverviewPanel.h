#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "export/WeeklyReport.h"
#include "report/ExcelAutomation.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeView;

namespace vekt {

class Database;
class ListFooter;
class OverviewModel;
struct OverviewRow;

// "今日概览": one row per seller as MorningOverview gives it (OverviewModel),
// its totals under the list, a watch group to show, and what to do with it:
// "刷新", "导出" (.xlsx or .csv by the file name), "复制" (a plain-text
// summary on the clipboard) and "导出周报". A double click on a row asks for
// the comparison of its two snapshots. The main window shows one beside the
// tree, and the overview window (FmOverview) one of its own.
class OverviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit OverviewPanel(Database& db, QWidget* parent = nullptr);

    // Reads the overview anew (the groups, then the chosen group's rows);
    // a failure is shown in the error box and leaves the list empty.
    void Refresh();
    // The watch group shown; none: every seller.
    std::optional<std::string> Group() const;
    void ChooseGroup(const QString& group);

    // What a double click on a row does with it (the main window opens the
    // comparison of its snapshots).
    void SetCompareHandler(std::function<void(const OverviewRow&)> handler) {
        compare_ = std::move(handler);
    }
    // A double click on display row `row`: a seller without two complete
    // snapshots is told why there is nothing to compare.
    void OpenRow(int row);
    // "导出": asks for a file name and writes the rows shown there.
    void ExportOverview();
    // Writes the rows shown to `fileName` (.csv: the report's CSV, as
    // vekt-report overview writes it; else a workbook); throws with a message.
    QString WriteOverview(const QString& fileName);
    // "导出周报": the chosen group's shops (else the selected seller) over the
    // last kWeeklyWeeks weeks, saved where the user says (.xlsx: a workbook;
    // else one .html page).
    void ExportWeekly();
    // Writes that report of `choice` to `fileName`; throws with a message.
    void WriteWeeklyFile(const WeeklySelection& choice, const QString& fileName);
    static constexpr int kWeeklyWeeks = 8;
    // "复制": the summary on the clipboard; returns it.
    QString CopySummary();

    OverviewModel* Model() const { return model_; }
    QTreeView* List() const { return lst_; }
    ListFooter* Footer() const { return footer_; }
    void SetExcelFactory(ExcelFactory factory) { excelFactory_ = std::move(factory); }

private:
    QWidget* BuildBar();
    // The shops "导出周报" is about; none when no group and no row is chosen.
    std::optional<WeeklySelection> WeeklyChoice() const;
    void FillGroups(const std::vector<std::string>& groups);
    QString Heading() const;

    Database& db_;
    OverviewModel* model_;
    QComboBox* cbbGroup_ = nullptr;
    QPushButton* btnRefresh_ = nullptr;
    QPushButton* btnExport_ = nullptr;
    QPushButton* btnCopy_ = nullptr;
    QPushButton* btnWeekly_ = nullptr;
    QLabel* lblNote_ = nullptr;
    QTreeView* lst_ = nullptr;
    ListFooter* footer_ = nullptr;
    std::function<void(const OverviewRow&)> compare_;
    ExcelFactory excelFactory_;
    QString lastFileName_;
    bool fitted_ = false;
    bool filling_ = false;  // the group list is being refilled: no read per entry
};

// The overview window of the top bar's "今日概览": the panel on its own,
// beside the main window (not modal), kept once opened.
class TFmOverview : public QDialog {
    Q_OBJECT
public:
    explicit TFmOverview(Database& db, QWidget* parent = nullptr);
    OverviewPanel* Panel() const { return panel_; }

private:
    OverviewPanel* panel_;
};

}  // namespace vekt

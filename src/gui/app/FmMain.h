#pragma once

#include <QList>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/StartDatabase.h"
#include "net/HostSettings.h"
#include "store/TShop.h"
#include "views/InfoPages.h"
#include "views/ItemListView.h"

class QAction;
class QDateEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QSystemTrayIcon;
class QTableView;
class QThread;
class QToolButton;
class QTreeView;

namespace vekt {

class CollapsibleSplitter;
class DatabaseLabel;
class SnapshotListWatch;
class SnapshotTreeModel;
class Database;
class ReconnectGuard;
class TCheckUpdate;
class TFmReadData;
class TFmShopParse;
class TFmSoftInfo;
class TFmOverview;
class OverviewPanel;
struct OverviewRow;
class WatchMonitor;
struct WatchSettings;

struct FmMainOptions {
    // Start the update check when the window is first shown.
    bool startUpdateCheck = true;
    // The per-user data folder (with a trailing slash), looked at when no
    // database file is in the program's folder; empty means none.
    QString userDataFolder;
    // The shared database's address ("postgresql://..."): when set, it is
    // opened instead of a file looked up, and no file is made.
    std::string databaseAddress;
    // Test seam: changes the settings of the background scheduler of the
    // watch list before it starts (no pauses, say).
    std::function<void(WatchSettings&)> watchSettings;
    // Where the windows opened from this one keep what the user left in
    // them between runs (the comparison window's size and columns, the
    // harvest window's last input); empty keeps nothing across runs.
    QString layoutFile;
    // How often the tree looks for snapshots that other writers stored.
    int treeRefreshMs = 60000;
};

// The main window: the top bar of commands, the snapshot tree on the left,
// the item list with its detail grids in the centre, the period, export and
// selection buttons on the right, the status bar and the tray icon. It works
// on the one database connection of the run, which main opens before it and
// closes after it.
//
// The windows opened from this one are its children, and Qt deletes them
// after it; the threads that report to them (a harvest, the watch list's
// scheduler, a deletion, a reconnect, the update check) end first, in its
// destructor. Controls carry their object names, so that tests find them
// with findChild. The status bar `stat` has one panel:
// its message (QStatusBar::showMessage without a time-out, read with
// currentMessage()); at its right end, `lblDatabase` names the database in
// use.
class TFmMain : public QMainWindow {
    Q_OBJECT
public:
    // `exeFolder` ends with the path delimiter. `db` (opened by
    // OpenStartDatabase, as `inUse` describes it) outlives the window. The
    // window is built here; the tree is filled when it is first shown.
    TFmMain(const QString& exeFolder, Database& db, const DatabaseInUse& inUse,
            const HostSettings& hosts, FmMainOptions options = {}, QWidget* parent = nullptr);
    ~TFmMain() override;

    const QString& ExeFolder() const { return exeFolder_; }
    bool AgentEdition() const { return agentEdition_; }
    bool SecondBrandEdition() const { return secondBrandEdition_; }
    Database& Db() const { return db_; }
    const HostSettings& Hosts() const { return hosts_; }
    // The snapshot chosen in the tree; null when none is (owned by the tree's model).
    const TShop* CurrentShop() const { return currentShop_; }
    ItemListView* ItemView() const { return itemView_; }
    TFmShopParse* ShopParseWindow() const { return fmShopParse_; }
    TFmSoftInfo* SoftInfoWindow() const { return fmSoftInfo_; }
    // True when listing the snapshots failed at the first show: the program
    // then ends with exit code 1.
    bool StartFailed() const { return startFailed_; }

    // The caption for the edition flags; the support note follows the
    // product name after one blank in the plain edition. A database note
    // (the shared server in use) follows after one more blank, in every
    // edition.
    static QString CaptionFor(bool agentEdition, bool secondBrandEdition,
                              const QString& supportNote, const QString& databaseNote = {});
    // What the caption and the status bar say of the database in use: the
    // file's path, or the server's address with its password masked.
    const QString& DatabaseNoteText() const { return databaseNote_; }

    // Snapshot tree: grouped by seller (SnapshotTreeModel); a seller node
    // stands for its newest snapshot, so choosing, deleting, opening the shop
    // and comparing act on that one. FillTree clears the chosen snapshot and
    // keeps the opened sellers open; it throws StoreError. The others report
    // errors in the standard error box.
    void FillTree();
    void tvClick();
    // "删除" in the menu and "删除店铺". The deletes run off the window
    // thread (a large snapshot takes seconds); the window stays responsive,
    // shows a busy cursor and a status text, and refills the tree after.
    void DeleteSelectedShop();
    // True while a snapshot's rows are being deleted.
    bool Deleting() const { return deleteThread_ != nullptr; }
    void btnOpenShopClick();
    // Refills the tree after a snapshot was stored beside the window (a
    // watched run); the chosen snapshot stays chosen (on its seller's node
    // while it is that seller's newest, else on its own node, its seller
    // opened) and the opened sellers stay open. Nothing happens while
    // a deletion is under way: it refills the tree when it ends. Throws
    // StoreError, as FillTree does.
    void RefillTree();
    // Refills the tree (as RefillTree) when the stored snapshot list changed
    // since it was last filled; runs when the window gets the focus and
    // every minute, so that snapshots of vekt-harvest or another desk show.
    void PickUpNewSnapshots();

    // Top bar and info bar commands.
    void btnShopAssayClick();
    void btnAdvParseClick();
    // "今日概览": the overview window of every seller (not modal), read anew.
    void btnOverviewClick();
    TFmOverview* OverviewWindow() const { return fmOverview_; }
    // The overview shown in the centre at start when the database holds
    // more than one seller, until a snapshot is chosen; null until then.
    OverviewPanel* CentreOverview() const { return centreOverview_; }
    bool ShowsCentreOverview() const;
    // A double click on an overview row: the comparison window with the
    // row's previous snapshot against its last one.
    void OpenOverviewComparison(const OverviewRow& row);
    // "店铺监控": the monitoring window of the watch list.
    void btnWatchClick();
    // "数据保留": the retention setting, and thinning now (RetentionDialog).
    void btnRetentionClick();
    // The watch list's background runs.
    WatchMonitor* Watch() const { return watch_; }
    // Keeps the windows off a shared server that went away; null for a file.
    ReconnectGuard* Guard() const { return guard_; }
    void OpenInfoPage(InfoPageKind kind);
    // Shows and restores the window from the tray (a click on the icon or
    // its menu's "显示").
    void RestoreFromTray();
    // Ends the program as "退出" does, also while a window opened from this
    // one is shown modally (the tray menu's "退出", SIGTERM).
    void Quit();
    // The update check's notice: a build above CurrentBuild opens the update
    // page and, once it is closed, leaves a note in the status bar.
    void HandleVersionInfo(std::int32_t build);
    void StartUpdateCheck();

    // Test seam: how a window is shown modally (default: exec()).
    void SetModalRunner(std::function<void(QDialog*)> runner) { modalRunner_ = std::move(runner); }

    void SetStatusText(const QString& text);
    QString StatusText() const;

signals:
    // A snapshot was chosen in the tree (also the one already current).
    void snapshotChosen(const vekt::TShop* shop);
    // A deletion has ended (the tree is refilled, or its error was shown).
    void deletionFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildTopBar();
    QWidget* BuildLeftPanel();
    QWidget* BuildCentre();
    QWidget* BuildRightPanel();
    void BuildTrayIcon();
    void FormCreate();
    void FormShow();
    // Ends every thread that reports to this window or to a window opened
    // from it, and waits for each; the destructor's one step, before Qt
    // deletes the children.
    void EndBackgroundWork();
    // On a shared server: the reconnect guard, with this window's controls
    // that need the database.
    void GuardServerConnection();
    void RunModal(QDialog* dialog);
    // The tree's selection drives the display: a node chosen by mouse or
    // keyboard is the snapshot shown.
    void SelectionChanged();
    // Quitting with a manual harvest under way stops it as Stop does and
    // waits a moment for its end to be recorded.
    void StopHarvestForQuit();
    // Minimising this window minimises the windows opened from it too, and
    // restoring it brings them back, the modal one on top.
    void MinimiseOwnedWindows();
    void RestoreOwnedWindows();
    QModelIndex SelectedNode() const;
    // The nicks of the sellers opened in the tree, and opening them again.
    std::vector<std::string> OpenedSellers() const;
    void OpenSellers(const std::vector<std::string>& nicks);
    // Chooses a snapshot again after a refill, without showing it again.
    void ChooseQuietly(const std::string& sid, bool onSellerNode);
    // A press on the sign that opens or closes a seller: no click on a node.
    bool OnBranchSign(const QPoint& at) const;
    void StartDeletion(const std::string& sid, const QString& nodeText);
    void FinishDeletion(const std::exception_ptr& error, const QString& statusBefore);
    template <typename Fn>
    void Guarded(Fn&& action);

    QString exeFolder_;
    HostSettings hosts_;
    FmMainOptions options_;
    Database& db_;
    const bool agentEdition_;
    const bool secondBrandEdition_;
    const QString databaseNote_;
    const TShop* currentShop_ = nullptr;
    bool formShown_ = false;
    bool startFailed_ = false;
    Qt::WindowStates stateBeforeMinimise_ = Qt::WindowMaximized;
    QList<QPointer<QWidget>> minimisedWindows_;
    std::function<void(QDialog*)> modalRunner_;
    QThread* deleteThread_ = nullptr;        // the deletion under way
    QPersistentModelIndex selectedAtPress_;  // the node selected when the mouse went down
    bool pressOnBranchSign_ = false;
    bool choosingQuietly_ = false;  // a refill chooses again: nothing is shown anew
    SnapshotListWatch* listWatch_ = nullptr;

    // Controls the window itself works with.
    QToolButton* btnShopAssay_ = nullptr;
    QToolButton* btnOverview_ = nullptr;
    QToolButton* btnWatch_ = nullptr;
    QToolButton* btnRetention_ = nullptr;
    QToolButton* btnHelp_ = nullptr;
    QToolButton* btnUpdate_ = nullptr;
    QToolButton* btnExit_ = nullptr;
    CollapsibleSplitter* splMain_ = nullptr;
    CollapsibleSplitter* splCenter_ = nullptr;
    QStackedWidget* stkCenter_ = nullptr;  // the item list and details, or the overview
    OverviewPanel* centreOverview_ = nullptr;
    CollapsibleSplitter* splDetail_ = nullptr;
    QTreeView* tv_ = nullptr;
    SnapshotTreeModel* treeModel_ = nullptr;
    QMenu* pmTV_ = nullptr;
    QAction* pmDelShop_ = nullptr;
    QPushButton* btnOpenShop_ = nullptr;
    QPushButton* btnDelShop_ = nullptr;
    QLineEdit* edtInfo_ = nullptr;
    QPushButton* btnAdvParse_ = nullptr;
    QLabel* lblBuyerCount_ = nullptr;
    QLabel* lblCommentCount_ = nullptr;
    QStatusBar* stat_ = nullptr;
    DatabaseLabel* lblDatabase_ = nullptr;
    QSystemTrayIcon* tic_ = nullptr;
    // What the item view is given: filled as the centre and the right panel are built.
    ItemListWidgets itemWidgets_{};

    ItemListView* itemView_ = nullptr;
    TFmShopParse* fmShopParse_ = nullptr;
    TFmReadData* fmReadData_ = nullptr;
    TFmSoftInfo* fmSoftInfo_ = nullptr;
    TFmOverview* fmOverview_ = nullptr;
    WatchMonitor* watch_ = nullptr;
    ReconnectGuard* guard_ = nullptr;
    std::unique_ptr<TCheckUpdate> updateCheck_;
};

}  // namespace vekt

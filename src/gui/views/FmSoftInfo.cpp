#include "views/FmSoftInfo.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "views/BrowserTrust.h"

namespace vekt {

TFmSoftInfo::TFmSoftInfo(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FmSoftInfo"));
    setSizeGripEnabled(true);
    resize(495, 430);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(41);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(8, 6, 8, 6);
    bottom->addStretch(1);
    btnClose_ = new QPushButton(QStringLiteral("关闭"), pnlBottom);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    bottom->addWidget(btnClose_);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);

    stat_ = new QStatusBar(this);
    stat_->setObjectName(QStringLiteral("stat"));
    stat_->setSizeGripEnabled(false);

    // The browser goes in front of the bottom panel when the window is first shown.
    layout_->addStretch(1);
    layout_->addWidget(pnlBottom);
    layout_->addWidget(stat_);
}

TFmSoftInfo::~TFmSoftInfo() = default;

void TFmSoftInfo::showEvent(QShowEvent* event) {
    // Centred on the screen at every opening.
    if (!event->spontaneous())
        if (QScreen* where = screen()) move(where->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFmSoftInfo::FormShow() {
    if (!wb_) {
        wb_ = new QWebEngineView(this);
        wb_->setObjectName(QStringLiteral("wb"));
        // The maker's pages may be https, signed by the authority of the CA file.
        TrustCaBundle(wb_->page(), caBundle_);
        // Replace the placeholder stretch with the browser.
        delete layout_->takeAt(0);
        layout_->insertWidget(0, wb_, 1);
    }
    setWindowTitle(windowCaption_);
    wb_->load(QUrl(showUrl_));
}

}  // namespace vekt

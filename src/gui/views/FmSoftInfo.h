#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QStatusBar;
class QVBoxLayout;
class QWebEngineView;

namespace vekt {

// The web-page window: shows one of the maker's pages (help or update) in an
// embedded browser. Set ShowURL and WindowCaption, then show it; every show
// sets the caption and navigates anew. The browser engine is loaded when the
// window is first shown, not before.
class TFmSoftInfo : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString ShowURL READ ShowURL WRITE SetShowURL)
    Q_PROPERTY(QString WindowCaption READ WindowCaption WRITE SetWindowCaption)
public:
    explicit TFmSoftInfo(QWidget* parent = nullptr);
    ~TFmSoftInfo() override;

    QString ShowURL() const { return showUrl_; }
    void SetShowURL(const QString& url) { showUrl_ = url; }
    QString WindowCaption() const { return windowCaption_; }
    void SetWindowCaption(const QString& caption) { windowCaption_ = caption; }
    // The CA file trusted beside the system's (VEKT_CA_BUNDLE); set before
    // the window is first shown.
    void SetCaBundle(const QString& caBundle) { caBundle_ = caBundle; }

    // The browser `wb`; null until the window has been shown once.
    QWebEngineView* Browser() const { return wb_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QString showUrl_;
    QString windowCaption_;
    QString caBundle_;
    QVBoxLayout* layout_ = nullptr;
    QWebEngineView* wb_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    QStatusBar* stat_ = nullptr;
};

}  // namespace vekt

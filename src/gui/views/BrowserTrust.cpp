#include "views/BrowserTrust.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

namespace vekt {

namespace {

// QSslCertificate::verify checks against the default configuration's
// authorities: the file's join them once, for the whole program.
bool AddAuthorities(const QString& caBundle) {
    static QString added;
    if (added == caBundle) return true;
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caBundle);
    if (authorities.isEmpty()) return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    added = caBundle;
    return true;
}

bool VerifiesWithTheFile(const QWebEngineCertificateError& error, const QString& caBundle) {
    if (error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid) return false;
    if (!AddAuthorities(caBundle)) return false;
    const QList<QSslCertificate> chain = error.certificateChain();
    return !chain.isEmpty() && QSslCertificate::verify(chain, error.url().host()).isEmpty();
}

}  // namespace

void TrustCaBundle(QWebEnginePage* page, const QString& caBundle) {
    if (caBundle.isEmpty()) return;
    QObject::connect(page, &QWebEnginePage::certificateError, page,
                     [caBundle](const QWebEngineCertificateError& error) {
                         QWebEngineCertificateError answer = error;
                         if (VerifiesWithTheFile(error, caBundle))
                             answer.acceptCertificate();
                         else
                             answer.rejectCertificate();
                     });
}

}  // namespace vekt

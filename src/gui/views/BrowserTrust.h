#pragma once

#include <QString>

class QWebEnginePage;

namespace vekt {

// Lets the embedded browser trust the authorities of the CA file that every
// other request of Vekt trusts (VEKT_CA_BUNDLE: a company proxy's, or the
// demo's test CA) beside the system's. A page whose certificate no known
// authority signed is accepted only when its chain verifies, host name
// included, against the system's certificates and that file; every other
// certificate error stays an error. An empty `caBundle` changes nothing.
void TrustCaBundle(QWebEnginePage* page, const QString& caBundle);

}  // namespace vekt

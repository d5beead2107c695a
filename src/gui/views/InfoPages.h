#pragma once

#include <QString>

namespace vekt {

struct HostSettings;

// The maker's two pages that the program shows in its web-page window.
enum class InfoPageKind { Help, Update };

struct InfoPage {
    QString caption;  // the web-page window's caption
    QString address;
};

// The page of a kind for the edition the database file chose: the second
// brand's pages replace the maker's when `secondBrandEdition` is set; the
// agent edition has its own update page.
InfoPage InfoPageFor(InfoPageKind kind, bool agentEdition, bool secondBrandEdition,
                     const HostSettings& hosts);

}  // namespace vekt

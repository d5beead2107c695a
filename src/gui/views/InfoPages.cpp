#include "views/InfoPages.h"

#include "net/HostSettings.h"

namespace vekt {

InfoPage InfoPageFor(InfoPageKind kind, bool agentEdition, bool secondBrandEdition,
                     const HostSettings& hosts) {
    const QString mainHost = QString::fromStdString(hosts.helpPageHost);
    const QString secondHost = QString::fromStdString(hosts.secondBrandPageHost);
    if (kind == InfoPageKind::Help) {
        return {QStringLiteral("使用说明"),
                secondBrandEdition ? secondHost + QStringLiteral("/soft/pm_help.html")
                                   : mainHost + QStringLiteral("/plovimetrix_help.asp")};
    }
    QString address;
    if (secondBrandEdition)
        address = secondHost + QStringLiteral("/soft/pm_update.html");
    else if (agentEdition)
        address = mainHost + QStringLiteral("/plovimetrix_agent.asp");
    else
        address = mainHost + QStringLiteral("/plovimetrix.asp");
    return {QStringLiteral("软件升级"), address};
}

}  // namespace vekt

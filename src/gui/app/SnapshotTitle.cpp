#include "app/SnapshotTitle.h"

#include "store/DateTime.h"

namespace vekt {

QString SnapshotNodeText(const TShop& shop) {
    return QString::fromStdString(shop.WWName) + QStringLiteral(" [%1个宝贝]").arg(shop.ItemCount);
}

QString SnapshotTitle(const TShop& shop) {
    const DateTimeParts p = DecodeDateTime(shop.AddTime);
    return SnapshotNodeText(shop) +
           QString::asprintf(" %04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
}

}  // namespace vekt

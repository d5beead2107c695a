#include "views/ColumnFit.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <algorithm>

namespace vekt {

void WidenColumnsToContent(QAbstractItemView& view, QHeaderView& header, const QList<int>& columns,
                           const std::function<QString(int)>& footerText) {
    const QFontMetrics metrics(view.font());
    for (int c : columns) {
        if (c < 0 || c >= header.count()) continue;
        int wanted = std::max(view.sizeHintForColumn(c), header.sectionSizeHint(c));
        if (footerText) wanted = std::max(wanted, metrics.horizontalAdvance(footerText(c)) + 10);
        if (wanted > header.sectionSize(c)) header.resizeSection(c, wanted);
    }
}

}  // namespace vekt

#pragma once

#include <QString>

namespace vekt {

// What a view says where a snapshot's deal records and reviews were thinned
// by the retention setting (RunInfo.DetailsRemovedAt is set).
inline QString DetailsThinnedNotice() {
    return QStringLiteral("成交记录和评价已按保留设置清理");
}

}  // namespace vekt

#pragma once

#include <QList>
#include <QString>
#include <functional>

class QAbstractItemView;
class QHeaderView;

namespace vekt {

// Widens each of `columns` to what its shown cells, its caption and (when
// given) its footer text need, never narrowing one: figures and dates are not
// cut at first sight, and a width the user chose stays when it is enough.
void WidenColumnsToContent(QAbstractItemView& view, QHeaderView& header, const QList<int>& columns,
                           const std::function<QString(int)>& footerText = {});

}  // namespace vekt

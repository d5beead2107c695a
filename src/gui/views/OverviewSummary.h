#pragma once

#include <QString>

namespace vekt {

class OverviewModel;

// "复制": the overview as a few lines of plain Chinese text, ready to paste
// into a chat: a heading (`heading`, then the number of shops), then one line
// per seller in the order shown, with its main changes since the previous
// snapshot (counts that are 0 left out), and where its last run did not read
// the shop in full, what happened. A figure the engine has none of is said in
// words ("只有一次读取"), never written as 0.
QString OverviewSummaryText(const OverviewModel& model, const QString& heading);

}  // namespace vekt

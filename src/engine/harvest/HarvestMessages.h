#pragma once

#include <QEvent>

#include "harvest/ShopReaderResult.h"

namespace vekt {

// The event types of the two notices that end a run's work. They are fixed
// numbers in Qt's user event range, far below the types that
// QEvent::registerEventType hands out (those count down from QEvent::MaxUser).
// Sent by the shop reader at its end; the reader waits until it is handled.
inline constexpr QEvent::Type WM_SHOP_READER_DONE = static_cast<QEvent::Type>(0x0801);
// Posted by every item downloader at its end, and by the control thread when
// it started no downloader at all.
inline constexpr QEvent::Type WM_DOWNLOAD_DONE = static_cast<QEvent::Type>(0x0805);

}  // namespace vekt

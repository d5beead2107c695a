#pragma once

#include <QEvent>

namespace vekt {

// The event types of the two notices that end a run's work. They are fixed
// numbers in Qt's user event range, far below the types that
// QEvent::registerEventType hands out (those count down from QEvent::MaxUser).
// Sent by the shop reader at its end; the reader waits until it is handled.
inline constexpr QEvent::Type WM_SHOP_READER_DONE = static_cast<QEvent::Type>(0x0801);
// Posted by every item downloader at its end, and by the control thread when
// it started no downloader at all.
inline constexpr QEvent::Type WM_DOWNLOAD_DONE = static_cast<QEvent::Type>(0x0805);

// Result codes of the shop reader, carried by its done notice.
enum ShopReaderResult : int {
    kShopReadOk = 0,           // the list was read to its end, or stopped by the user
    kShopProfileFailed = 3,    // the shop page could not be fetched
    kShopIdentityBlank = 4,    // nick, user id or shop id blank
    kShopFirstListFailed = 5,  // the first item-list page could not be fetched
    kShopReaderException = 6,  // an unexpected error (a database error, say)
    kShopAddressInvalid = 7,   // the typed text is not a web address: no request was made
};

}  // namespace vekt

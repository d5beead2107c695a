#pragma once

namespace vekt {

// How the shop reader of a run ended.
enum class ShopReaderResult {
    ReadOk,           // the list was read to its end, or stopped by the user
    ProfileFailed,    // the shop page could not be fetched
    IdentityBlank,    // nick, user id or shop id blank
    FirstListFailed,  // the first item-list page could not be fetched
    Exception,        // an unexpected error (a database error, say)
    AddressInvalid,   // the typed text is not a web address: no request was made
};

}  // namespace vekt

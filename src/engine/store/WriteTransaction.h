#pragma once

#include <mutex>
#include <type_traits>

#include "store/Database.h"
#include "store/Query.h"
#include "store/ServerConnection.h"

namespace vekt {

// Runs `body()` in one write transaction on `q`'s database, holding the
// database lock: committed when it returns, rolled back when it throws (the
// body's error is the one reported). On a server whose connection breaks
// mid-transaction, the server has rolled everything back: the body runs again
// on the new connection, so nothing is lost or written twice. The body must
// therefore start from scratch each time it is called.
template <typename Body>
auto InWriteTransaction(Database& db, Query& q, Body body) {
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        std::lock_guard<std::recursive_mutex> guard(db.Lock());
        try {
            q.ExecSQL("BEGIN IMMEDIATE");
            try {
                if constexpr (std::is_void_v<decltype(body())>) {
                    body();
                    q.ExecSQL("COMMIT");
                    return;
                } else {
                    auto result = body();
                    q.ExecSQL("COMMIT");
                    return result;
                }
            } catch (const ConnectionLost&) {
                throw;
            } catch (...) {
                try {
                    q.ExecSQL("ROLLBACK");
                } catch (...) {
                    // The first error is the one to report.
                }
                throw;
            }
        } catch (const ConnectionLost&) {
            if (attempt == kAttempts) throw;
        }
    }
}

}  // namespace vekt

#include "harvest/PageTransaction.h"

#include <exception>
#include <mutex>

#include "store/Database.h"
#include "store/Query.h"

namespace vekt {

void PostRowsTogether(Query& query, int count, const std::function<void(int)>& postRow,
                      int& stored) {
    stored = 0;
    if (count <= 0) return;
    std::lock_guard<std::recursive_mutex> guard(StoreLock());
    query.ExecSQL("BEGIN IMMEDIATE");
    int posted = 0;
    std::exception_ptr rowError;
    try {
        for (; posted < count; ++posted) postRow(posted);
    } catch (...) {
        rowError = std::current_exception();
        query.Cancel();
    }
    try {
        query.ExecSQL("COMMIT");
    } catch (...) {
        try {
            query.ExecSQL("ROLLBACK");
        } catch (...) {
            // The commit's own error is the one to report.
        }
        throw;
    }
    stored = posted;
    if (rowError) std::rethrow_exception(rowError);
}

}  // namespace vekt

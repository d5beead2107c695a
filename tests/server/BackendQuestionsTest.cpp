// The two back ends behind one interface: each answers the questions on
// which the file and a server differ, so that no caller asks which one it
// has; and a database opened either way gets the back end of its target.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>

#include "store/Database.h"
#include "store/Query.h"
#include "store/RowReader.h"
#include "store/ServerConnection.h"
#include "store/SortedDistinct.h"
#include "store/StoreBackend.h"
#include "store/StoreError.h"
#include "support/PgCluster.h"

namespace vekt::testing {
namespace {

using test::PgCluster;

// One row per back end: name only labels failures, server decides how the target is made and which
// branch of checks runs, and the other fields are compared as they stand. A back end whose answer
// changes on purpose needs its row changed too.
struct Answers {
    const char* name;
    bool server;
    BackendKind kind;
    bool postsPagesTogether;
    bool failureEndsTransaction;
    bool detailsInMonthPartitions;
    bool mayLoseConnection;
    const char* skipLocked;
    // Both back ends are asked to quote the same ItemList. The server's answer is in lower case
    // because PostgreSQL folds unquoted names to lower case but matches quoted ones exactly.
    const char* quotedItemList;
};

TEST(BackendQuestions, EachBackEndAnswersForItself) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Answers cases[] = {
        {"file", false, BackendKind::File, false, false, false, false, "", "\"ItemList\""},
        {"server", true, BackendKind::Server, true, true, true, true, " for update skip locked",
         "\"itemlist\""},
    };
    for (const Answers& c : cases) {
        SCOPED_TRACE(c.name);
        // A file path or a server database, made once per case, so the read-write and the
        // read-only opening below see the same one.
        std::string target;
        if (c.server) {
            target = PgCluster::Shared().NewDatabase();
        } else {
            target = QDir(dir.path()).filePath("vektdb.hdb").toStdString();
            Database::CreateFile(target);
        }
        for (const bool readOnly : {false, true}) {
            SCOPED_TRACE(readOnly ? "read-only" : "read-write");
            // The pointer lives for one pass, so the read-write database is closed before the
            // read-only one opens. The reader declared further down is destroyed before it.
            std::unique_ptr<Database> opened =
                readOnly ? std::make_unique<Database>(target, Database::ReadOnly{})
                         : std::make_unique<Database>(target);
            Database& db = *opened;
            StoreBackend& backend = db.Backend();
            EXPECT_EQ(backend.Kind(), c.kind);
            EXPECT_EQ(backend.PostsPagesTogether(), c.postsPagesTogether);
            EXPECT_EQ(backend.FailureEndsTransaction(), c.failureEndsTransaction);
            EXPECT_EQ(db.DetailsInMonthPartitions(), c.detailsInMonthPartitions);
            EXPECT_EQ(db.MayLoseConnection(), c.mayLoseConnection);
            EXPECT_EQ(std::string(backend.SkipLockedClause()), c.skipLocked);
            EXPECT_EQ(backend.QuotedName("ItemList"), c.quotedItemList);
            // A handle is expected exactly when the target is the file: non-null there, null on
            // the server.
            EXPECT_EQ(db.Handle() != nullptr, !c.server);
            // Only the file adds the sorted-distinct aggregate of its own.
            EXPECT_EQ(AddSortedDistinct(db), !c.server);
            if (c.server) {
                EXPECT_EQ(backend.FileBytes(), 0);
                EXPECT_NO_THROW(db.Server());
            } else {
                EXPECT_GT(backend.FileBytes(), 0);
                EXPECT_THROW(db.Server(), StoreError);
                // Even an empty list is refused, so the error depends on the back end and not on
                // what is posted.
                EXPECT_THROW(db.PostTogether({}), StoreError);
            }
            // The query layer's operations go through whichever back end it is.
            RowReader rows(db, "select count(*) from ItemList");
            // A count gives one row even for an empty table, so a missing row here means the query
            // layer failed.
            ASSERT_TRUE(rows.Next());
            EXPECT_EQ(rows.Integer(0), 0);
        }
    }
}

TEST(BackendQuestions, WritersLockAndMapThroughEitherBackEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = QDir(dir.path()).filePath("vektdb.hdb").toStdString();
    Database::CreateFile(file);
    for (const std::string& target : {file, PgCluster::Shared().NewDatabase()}) {
        Database db(target);
        SCOPED_TRACE(db.DisplayName());
        Query q(db);
        // Both targets get this same text. PostgreSQL has no IMMEDIATE, so the layers under Query
        // must adapt it.
        q.ExecSQL("BEGIN IMMEDIATE");
        EXPECT_NO_THROW(db.Backend().LockWriters(42));
        q.ExecSQL("COMMIT");
        // Called after the commit, with no transaction open.
        EXPECT_NO_THROW(db.Backend().MapForReads());
    }
}

}  // namespace
}  // namespace vekt::testing

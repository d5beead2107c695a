#pragma once

namespace vekt {

class Database;

// Adds the aggregate vekt_sorted_distinct(x) to the file's connection (once;
// later calls find it there). It counts the distinct text values of x, as
// count(distinct x) does, when the rows come with x in ascending order, as
// they do from an index whose columns before x are fixed by the query or
// by its grouping: equal values are then neighbours, and counting them
// needs no set of the values seen. Rows in any other order, or an x that is
// not text (NULL aside), give NULL: the caller then counts the usual way.
// Returns false when the function could not be added (a server, or sqlite
// refused); the caller then uses count(distinct x).
bool AddSortedDistinct(Database& db);

}  // namespace vekt

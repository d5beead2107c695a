#pragma once

#include <functional>

namespace vekt {

class Query;

// Posts the rows of one answer with one commit: the store lock is held and a
// transaction open from the first row to the commit, so a page of rows costs
// one write to the file instead of one per row, and no other thread's rows
// come between them. `postRow(i)` appends, sets and posts row i through
// `query`. `stored` tells how many rows are in the file, also when an error
// is passed on: when a row fails, the rows before it are committed first;
// when the commit itself fails, nothing of the page is stored.
void PostRowsTogether(Query& query, int count, const std::function<void(int)>& postRow,
                      int& stored);

}  // namespace vekt

#pragma once

#include <functional>
#include <string>

namespace vekt {

// What the deal-record and review readers do with the rows of one parsed
// answer. `post(posted)` hands the rows to the store and sets `posted` to the
// number that reached the file, also when it throws. That number is added to
// `stored`, and `whenStored()` runs when it is above 0, both before any
// error is passed on. Then a store failure is passed on, else the parser's
// own error (`parseError`, empty when the page was read in full: the rows
// before a failing row stay stored, the failure ends the page). Returns the
// number of rows stored.
int StorePage(const std::function<void(int& posted)>& post, const std::function<void()>& whenStored,
              const std::string& parseError, int& stored);

}  // namespace vekt

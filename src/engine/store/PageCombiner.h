#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "store/ServerConnection.h"

namespace vekt {

// Pages of rows that many threads post to the server at the same time are
// committed together: one thread at a time takes every page waiting and runs
// them in one transaction on its own connection, while the other threads wait
// for their page. Each page still stores all its rows or none, and its post
// returns only once it is committed. The server then commits once for many
// pages instead of once per page, and one session does the writing instead of
// one per thread.
class PageCombiner {
public:
    // Stores one page's statements. Throws the page's own error: a failed
    // page stores nothing, and the pages committed with it are not affected.
    void Post(ServerConnection& connection, const std::vector<ServerStatement>& page);

private:
    struct Waiting;
    std::vector<Waiting*> TakeGroup();
    static void CommitGroup(ServerConnection& connection, std::vector<Waiting*> group);

    // At most this many pages, and about this many values, go in one
    // transaction, so that one page's wait stays short.
    static constexpr std::size_t kMaxPages = 32;
    static constexpr std::size_t kMaxValues = 20000;
    static constexpr int kCommitters = 2;

    std::mutex mutex_;
    std::deque<Waiting*> queue_;
    int committing_ = 0;
};

}  // namespace vekt

#include "store/PageCombiner.h"

#include <condition_variable>
#include <exception>

namespace vekt {

struct PageCombiner::Waiting {
    const std::vector<ServerStatement>* page = nullptr;
    std::condition_variable wake;
    bool done = false;
    std::exception_ptr error;
};

void PageCombiner::Post(ServerConnection& connection, const std::vector<ServerStatement>& page) {
    Waiting me;
    me.page = &page;
    std::unique_lock lock(mutex_);
    queue_.push_back(&me);
    while (!me.done) {
        if (committing_ >= kCommitters) {
            me.wake.wait(lock);
            continue;
        }
        // Nobody is committing: this thread commits what waits, its own
        // page first unless others came before it.
        ++committing_;
        std::vector<Waiting*> group = TakeGroup();
        lock.unlock();
        CommitGroup(connection, group);
        lock.lock();
        for (Waiting* other : group) {
            other->done = true;
            if (other != &me) other->wake.notify_one();
        }
        --committing_;
        // The first page still waiting hands its thread the next commit.
        if (!queue_.empty()) queue_.front()->wake.notify_one();
    }
    if (me.error) std::rethrow_exception(me.error);
}

std::vector<PageCombiner::Waiting*> PageCombiner::TakeGroup() {
    std::vector<Waiting*> group;
    std::size_t values = 0;
    while (!queue_.empty() && group.size() < kMaxPages) {
        std::size_t pageValues = 0;
        for (const ServerStatement& statement : *queue_.front()->page)
            pageValues += statement.params.size();
        if (!group.empty() && values + pageValues > kMaxValues) break;
        values += pageValues;
        group.push_back(queue_.front());
        queue_.pop_front();
    }
    return group;
}

// Sets each page's outcome; never throws. A page whose statement fails gets
// the server's error, and the others are committed again without it.
void PageCombiner::CommitGroup(ServerConnection& connection, std::vector<Waiting*> group) {
    while (!group.empty()) {
        std::vector<const std::vector<ServerStatement>*> pages;
        pages.reserve(group.size());
        for (const Waiting* waiting : group) pages.push_back(waiting->page);
        try {
            const TogetherOutcome outcome = connection.CommitTogether(pages);
            if (outcome.committed) return;
            const auto failed = group.begin() + static_cast<std::ptrdiff_t>(outcome.failedPage);
            (*failed)->error = std::make_exception_ptr(StoreError(outcome.error));
            group.erase(failed);
        } catch (...) {
            for (Waiting* waiting : group) waiting->error = std::current_exception();
            return;
        }
    }
}

}  // namespace vekt

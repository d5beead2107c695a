#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace vekt {

// The memory that answers may hold at once across every fetcher that shares
// the budget: the buffers of answers being received, and the last answer
// each fetcher handed out, until that fetcher starts its next request. One
// answer has a cap of its own, but thirty threads each near the cap would
// still fill the machine; the budget bounds them together. Thread-safe.
class AnswerBudget {
public:
    explicit AnswerBudget(std::size_t limitBytes) : limit_(limitBytes) {}
    AnswerBudget(const AnswerBudget&) = delete;
    AnswerBudget& operator=(const AnswerBudget&) = delete;

    // The budget every fetcher of the process shares unless given another.
    static constexpr std::size_t kProcessLimit = std::size_t{128} << 20;
    static std::shared_ptr<AnswerBudget> Process();

    // Takes `bytes` if they fit under the limit; false (nothing taken) if not.
    bool TryTake(std::size_t bytes);
    // Takes `bytes` whether or not they fit: memory already in use.
    void Take(std::size_t bytes);
    void Give(std::size_t bytes);

    std::size_t Limit() const { return limit_; }
    std::size_t InUse() const { return used_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

}  // namespace vekt

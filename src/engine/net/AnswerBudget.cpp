#include "net/AnswerBudget.h"

namespace vekt {

std::shared_ptr<AnswerBudget> AnswerBudget::Process() {
    static const auto budget = std::make_shared<AnswerBudget>(kProcessLimit);
    return budget;
}

bool AnswerBudget::TryTake(std::size_t bytes) {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        if (used > limit_ || bytes > limit_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void AnswerBudget::Take(std::size_t bytes) {
    used_.fetch_add(bytes, std::memory_order_relaxed);
}

void AnswerBudget::Give(std::size_t bytes) {
    used_.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace vekt

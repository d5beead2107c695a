#include "net/AnswerBuffer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

#include "net/ThreadSanitizer.h"

namespace vekt {
namespace {

// The room the last buffer of this thread left behind, mapped and with its
// pages already touched, for the thread's next buffer. Unmapped when the
// thread ends.
struct ParkedRoom {
    char* data = nullptr;
    std::size_t capacity = 0;

    ~ParkedRoom() {
        if (data) munmap(data, capacity);
    }
    // Hands the room over; the caller unmaps it.
    std::pair<char*, std::size_t> Take() {
        return {std::exchange(data, nullptr), std::exchange(capacity, 0)};
    }
    // Keeps the room when the slot is free; false when the caller must unmap it.
    bool Park(char* room, std::size_t bytes) {
        if (data) return false;
        data = room;
        capacity = bytes;
        return true;
    }
};

thread_local ParkedRoom parked;

}  // namespace

void ReturnLargeBlocksAtOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Fixed thresholds turn the heap's learning off. The top of an arena
        // is given back past twice the block size, as the heap itself would
        // set it for blocks of that size.
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kLargeBlock));
    });
}

AnswerBuffer::~AnswerBuffer() {
    Clear();
}

bool AnswerBuffer::Reserve(std::size_t bytes) {
    if (bytes <= capacity_) return true;
    const bool adopted = !data_ && parked.data;
    if (adopted) {
        std::tie(data_, capacity_) = parked.Take();
        if (bytes <= capacity_) return true;
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t rounded = (bytes + page - 1) / page * page;
    void* grown = data_ && !kThreadSanitizer ? mremap(data_, capacity_, rounded, MREMAP_MAYMOVE)
                                             : mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED && data_ && kThreadSanitizer) {
        std::memcpy(grown, data_, size_);
        munmap(data_, capacity_);
    }
    if (grown == MAP_FAILED) {
        if (adopted) Clear();  // the parked room goes back where it was
        return false;
    }
    data_ = static_cast<char*>(grown);
    capacity_ = rounded;
    return true;
}

void AnswerBuffer::Append(const char* data, std::size_t n) {
    std::memcpy(data_ + size_, data, n);
    size_ += n;
}

void AnswerBuffer::Empty() {
    size_ = 0;
    if (capacity_ <= kKeptRoom) return;
    munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

void AnswerBuffer::Clear() {
    if (data_ && (capacity_ > kKeptRoom || !parked.Park(data_, capacity_)))
        munmap(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace vekt

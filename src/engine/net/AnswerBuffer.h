#pragma once

#include <cstddef>
#include <string_view>

namespace vekt {

// The bytes of one answer as they arrive, in memory mapped for this buffer
// alone. Growing moves the pages rather than copying them (no moment with
// two copies), and large room goes back to the system as soon as the answer
// is done: freed blocks of the C library's heap stay with the process, so
// thirty fetchers each once near the answer cap would keep their peak for
// good.
//
// Room of at most kKeptRoom is kept instead: the buffer's next answer, and
// the next buffer made on the same thread once this one goes, write into
// pages already mapped. Mapping fresh pages for every ordinary answer and
// unmapping them after costs a page fault per page and a TLB flush on every
// processor each time; what stays kept is small and bounded per thread.
class AnswerBuffer {
public:
    static constexpr std::size_t kKeptRoom = std::size_t{256} << 10;

    AnswerBuffer() = default;
    ~AnswerBuffer();
    AnswerBuffer(const AnswerBuffer&) = delete;
    AnswerBuffer& operator=(const AnswerBuffer&) = delete;

    // Makes room for at least `bytes` in all (whole pages); false, with the
    // buffer unchanged, when the system has no memory to give.
    bool Reserve(std::size_t bytes);
    // Appends within the room reserved: Size() + n must not pass Capacity().
    void Append(const char* data, std::size_t n);
    // Empties the buffer for the next answer: room of at most kKeptRoom
    // stays, larger room goes back to the system.
    void Empty();
    // Lets go of the room: small room is kept for the next buffer of this
    // thread, larger room goes back to the system.
    void Clear();

    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    std::string_view View() const { return {data_, size_}; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Sets the C library's heap, once for the process, to hand every block of
// kLargeBlock or more back to the system as soon as it is freed. By itself
// the heap learns from each large block freed to keep blocks of that size
// (up to 32 MB) for later, in the arena of the thread that freed it: thirty
// downloaders that once each held an 8 MB answer would go on holding 240 MB
// or more between them, long after the answers were gone.
void ReturnLargeBlocksAtOnce();
inline constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

}  // namespace vekt

#pragma once

#include <cstddef>
#include <string_view>

namespace vekt {

// The bytes of one answer as they arrive, in memory mapped for this buffer
// alone. Growing moves the pages rather than copying them (no moment with
// two copies), and clearing hands them back to the system at once: freed
// blocks of the C library's heap stay with the process, so thirty fetchers
// each once near the answer cap would keep their peak for good.
class AnswerBuffer {
public:
    AnswerBuffer() = default;
    ~AnswerBuffer();
    AnswerBuffer(const AnswerBuffer&) = delete;
    AnswerBuffer& operator=(const AnswerBuffer&) = delete;

    // Makes room for at least `bytes` in all (whole pages); false, with the
    // buffer unchanged, when the system has no memory to give.
    bool Reserve(std::size_t bytes);
    // Appends within the room reserved: Size() + n must not pass Capacity().
    void Append(const char* data, std::size_t n);
    // Frees the memory.
    void Clear();

    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    std::string_view View() const { return {data_, size_}; }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vekt

#include "net/AnswerBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace vekt {

AnswerBuffer::~AnswerBuffer() {
    Clear();
}

bool AnswerBuffer::Reserve(std::size_t bytes) {
    if (bytes <= capacity_) return true;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t rounded = (bytes + page - 1) / page * page;
    void* grown = data_ ? mremap(data_, capacity_, rounded, MREMAP_MAYMOVE)
                        : mmap(nullptr, rounded, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = rounded;
    return true;
}

void AnswerBuffer::Append(const char* data, std::size_t n) {
    std::memcpy(data_ + size_, data, n);
    size_ += n;
}

void AnswerBuffer::Clear() {
    if (data_) munmap(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace vekt

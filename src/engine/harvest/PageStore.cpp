#include "harvest/PageStore.h"

#include <exception>
#include <stdexcept>

namespace vekt {

int StorePage(const std::function<void(int& posted)>& post, const std::function<void()>& whenStored,
              const std::string& parseError, int& stored) {
    int count = 0;
    std::exception_ptr storeError;
    try {
        post(count);
    } catch (...) {
        storeError = std::current_exception();
    }
    stored += count;
    if (count > 0) whenStored();
    if (storeError) std::rethrow_exception(storeError);
    if (!parseError.empty()) throw std::runtime_error(parseError);
    return count;
}

}  // namespace vekt

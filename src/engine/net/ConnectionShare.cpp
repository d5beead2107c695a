#include "net/ConnectionShare.h"

#include <curl/curl.h>

#include <mutex>
#include <new>

namespace vekt {

struct ConnectionShare::Impl {
    CURLSH* share = nullptr;
    // One lock per kind of shared data that libcurl asks for (the connection
    // cache, and the share's own bookkeeping).
    std::mutex locks[CURL_LOCK_DATA_LAST];

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[Index(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[Index(data)].unlock();
    }
    static int Index(curl_lock_data data) {
        return data >= 0 && data < CURL_LOCK_DATA_LAST ? static_cast<int>(data) : 0;
    }
};

ConnectionShare::ConnectionShare(std::size_t maxIdle)
    : impl_(std::make_unique<Impl>()), maxIdle_(maxIdle) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->share = curl_share_init();
    if (!impl_->share) throw std::bad_alloc();
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    // Connections and TLS sessions only: cookies stay with each fetcher. A
    // new connection to a host another fetcher reached resumes that TLS
    // session instead of a full handshake.
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

ConnectionShare::~ConnectionShare() {
    // Every fetcher holding the share is gone, so no easy handle uses it.
    curl_share_cleanup(impl_->share);
}

void* ConnectionShare::Handle() const {
    return impl_->share;
}

}  // namespace vekt

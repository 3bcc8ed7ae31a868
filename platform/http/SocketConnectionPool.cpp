#include "platform/http/SocketConnectionPool.h"

#include <new>

#include "platform/http/SocketPeek.h"

namespace kelvane::http {

namespace {

// Idle transfer engines, each with its connections, kept for the next requests.
constexpr std::size_t kIdleEngines = 8;

}  // namespace

SocketConnectionPool::SocketConnectionPool() : lib(CurlLibrary::Get()) {
    share = lib.share_init();
    if (!share) throw std::bad_alloc();
    lib.share_setopt(share, CURLSHOPT_LOCKFUNC, &Lock);
    lib.share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Unlock);
    lib.share_setopt(share, CURLSHOPT_USERDATA, this);
    lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

SocketConnectionPool::~SocketConnectionPool() {
    for (const auto& engine : idle_) lib.multi_cleanup(engine.Multi);
    lib.share_cleanup(share);
}

SocketEngine SocketConnectionPool::Take(bool ownConnection) {
    std::vector<CURLM*> stale;
    SocketEngine taken;
    {
        std::lock_guard lock(mutex_);
        for (auto it = idle_.end(); it != idle_.begin();) {
            --it;
            if (it->LastWasHttp1 && HoldsUnreadBytes(it->LastSocket)) {
                stale.push_back(it->Multi);
                it = idle_.erase(it);
                continue;
            }
            if (ownConnection && it->LastWasHttp1) continue;
            taken = *it;
            idle_.erase(it);
            break;
        }
    }
    for (CURLM* multi : stale) lib.multi_cleanup(multi);
    if (taken.Multi) return taken;
    taken.Multi = lib.multi_init();
    if (!taken.Multi) throw std::bad_alloc();
    return taken;
}

void SocketConnectionPool::Give(SocketEngine engine) {
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kIdleEngines) {
            idle_.push_back(engine);
            return;
        }
    }
    lib.multi_cleanup(engine.Multi);
}

void SocketConnectionPool::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SocketConnectionPool*>(self)->locks_[Slot(data)].lock();
}

void SocketConnectionPool::Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SocketConnectionPool*>(self)->locks_[Slot(data)].unlock();
}

std::size_t SocketConnectionPool::Slot(curl_lock_data data) {
    auto slot = static_cast<std::size_t>(data);
    return slot < CURL_LOCK_DATA_LAST ? slot : 0;
}

}  // namespace kelvane::http

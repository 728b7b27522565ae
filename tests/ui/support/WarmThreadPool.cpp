/*
 * Occupies every thread of the global pool at once with blocking tasks, and restores the pool's
 * expiry timeout on destruction.
 */
#include "WarmThreadPool.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace vesk::test {

WarmThreadPool::WarmThreadPool() {
    QThreadPool& pool = *QThreadPool::globalInstance();
    expiry_ = pool.expiryTimeout();
    pool.setExpiryTimeout(-1);
    const int threads = pool.maxThreadCount();
    QSemaphore started;
    QSemaphore release;
    for (int i = 0; i < threads; ++i) {
        pool.start([&] {
            started.release();
            release.acquire();
        });
    }
    // No task is let go until all have started, or one thread could run two of them.
    started.acquire(threads);
    release.release(threads);
    while (pool.activeThreadCount() > 0) QThread::yieldCurrentThread();
}

WarmThreadPool::~WarmThreadPool() { QThreadPool::globalInstance()->setExpiryTimeout(expiry_); }

}  // namespace vesk::test

#include "parallel/Crew.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace korvani {

Crew* Crew::forThisProcess() {
    static Crew crew;
    return ::getpid() == crew.pid_ ? &crew : nullptr;
}

Crew::Crew() : pid_(::getpid()) {}

Crew::~Crew() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // By index, under the lock: a helper may still be starting others.
    for (std::size_t i = 0;; ++i) {
        std::thread* thread = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (i == helpers_.size()) {
                break;
            }
            thread = &helpers_[i]->thread;
        }
        if (thread->joinable()) {
            thread->join();
        }
    }
}

unsigned Crew::start(unsigned count, const std::function<void()>& job,
                     const std::function<void()>& finished) {
    unsigned taken = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto& helper : helpers_) {
            if (taken < count && !helper->job) {
                helper->job = job;
                helper->finished = finished;
                ++taken;
            }
        }
        while (taken < count && helpers_.size() < MaxHelpers) {
            auto helper = std::make_unique<Helper>();
            helper->job = job;
            helper->finished = finished;
            try {
                helper->thread = std::thread([this, h = helper.get()] { serve(*h); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the run makes do
            }
            helpers_.push_back(std::move(helper));
            ++taken;
        }
    }
    wake_.notify_all();
    return taken;
}

void Crew::grow(unsigned count, const std::function<void()>& init) {
    // The caller starts one helper, and that one the rest: starting a thread costs the one
    // that starts it about a tenth of a millisecond.
    std::lock_guard lock(mutex_);
    if (!stopping_ && helpers_.size() < std::min(count, MaxHelpers)) {
        addHelper(init, count);
    }
}

unsigned Crew::helpers() {
    std::lock_guard lock(mutex_);
    return static_cast<unsigned>(helpers_.size());
}

bool Crew::addHelper(const std::function<void()>& init, unsigned growTo) {
    auto helper = std::make_unique<Helper>();
    helper->init = init;
    helper->growTo = growTo;
    try {
        helper->thread = std::thread([this, h = helper.get()] { serve(*h); });
    } catch (const std::system_error&) {
        return false;  // a run makes do with the helpers there are
    }
    helpers_.push_back(std::move(helper));
    return true;
}

void Crew::serve(Helper& helper) {
    // init and growTo are set before the thread starts and never change, so they are read
    // without the lock; the lock is let go after each helper started, so a run can take the
    // ones already there.
    for (bool more = helper.growTo > 0; more;) {
        std::lock_guard lock(mutex_);
        more = !stopping_ && helpers_.size() < std::min(helper.growTo, MaxHelpers) &&
               addHelper(helper.init, 0);
    }
    // A descriptor table of its own, so opens and closes on many threads do not wait on one
    // lock; it starts as a copy of the process's, whose files it lets go at once.
    if (::unshare(CLONE_FILES) == 0) {
        ::close_range(3, ~0U, 0);
    }
    if (helper.init) {
        helper.init();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || helper.job; });
        if (stopping_) {
            return;
        }
        const std::function<void()> job = helper.job;
        const std::function<void()> finished = helper.finished;
        lock.unlock();
        job();
        lock.lock();
        helper.job = nullptr;
        lock.unlock();
        finished();
        lock.lock();
    }
}

void runOnCrew(unsigned helpers, const std::function<void(bool caller)>& job) {
    std::mutex mutex;
    std::condition_variable done;
    unsigned running = 0;
    if (helpers > 0) {
        if (Crew* crew = Crew::forThisProcess()) {
            // Counted before they start, so the wait below cannot miss one.
            running = helpers;
            const unsigned taken = crew->start(
                helpers, [&job] { job(false); },
                [&] {
                    // Notified under the lock: the waiter returns, ending all this, once it
                    // sees none running.
                    std::lock_guard lock(mutex);
                    --running;
                    done.notify_all();
                });
            std::lock_guard lock(mutex);
            running -= helpers - taken;
        }
    }
    job(true);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return running == 0; });
}

}  // namespace korvani

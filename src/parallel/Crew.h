#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvani {

// Helper threads kept from one parallel run to the next, so a run does not pay for starting
// threads and for what each sets up (its descriptor table; a note reader's ring and buffers).
// A helper does one job at a time; a run takes the idle ones and starts more, up to MaxHelpers.
// Each helper has a file descriptor table of its own, a copy of the process's when it started
// whose files it lets go at once: it opens what it needs, closes it, and can use no descriptor
// opened elsewhere.
class Crew {
public:
    static constexpr unsigned MaxHelpers = 15;

    // The crew, or null in a child forked from this process (the threads stayed behind).
    static Crew* forThisProcess();

    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Hands job to up to count helpers; returns how many took it. Each calls finished once it
    // has done the job and is idle again, so a run that has heard from all may start the next.
    unsigned start(unsigned count, const std::function<void()>& job,
                   const std::function<void()>& finished);

    // Starts helpers until there are count (no more than MaxHelpers), each running init on its
    // own thread before it serves, and returns at once, so their start-up goes on beside
    // whatever the caller does next. A helper takes a job while it runs init, and does the job
    // after it.
    void grow(unsigned count, const std::function<void()>& init);

    // The helpers started so far.
    unsigned helpers();

private:
    struct Helper {
        std::thread thread;
        std::function<void()> job;  // empty while idle
        std::function<void()> finished;
        std::function<void()> init;
        unsigned growTo = 0;  // helpers this one starts until the crew has so many
    };

    Crew();
    // With the lock held. False when no thread could be had.
    bool addHelper(const std::function<void()>& init, unsigned growTo);
    void serve(Helper& helper);

    const pid_t pid_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::unique_ptr<Helper>> helpers_;
    bool stopping_ = false;
};

// Runs job on the calling thread and on up to helpers crew threads (job(true) on the calling
// one, job(false) on the others), and returns once every one has returned. job must not throw.
void runOnCrew(unsigned helpers, const std::function<void(bool caller)>& job);

}  // namespace korvani

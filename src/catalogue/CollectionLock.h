#pragma once

#include <string>

namespace korvani {

// The one-writer lock of a collection: an advisory lock on a file outside the collection (in
// $XDG_RUNTIME_DIR, else the user's temporary folder), named after the collection folder's
// device, inode and resolved path. It is held while this object lives and dropped by the
// kernel however the program ends, so a lock left by a program that died never counts.
class CollectionLock {
public:
    enum class State {
        Held,           // this program is the collection's writer
        HeldElsewhere,  // another program holds it
        Unavailable,    // no lock can be taken here (no such folder, no locking): go on
    };

    // Never blocks.
    explicit CollectionLock(const std::string& collection);
    ~CollectionLock();
    CollectionLock(const CollectionLock&) = delete;
    CollectionLock& operator=(const CollectionLock&) = delete;

    State state() const { return state_; }
    // Where the holder listens for a second start's request to come to the front.
    const std::string& channelPath() const { return channel_; }
    const std::string& lockPath() const { return lock_; }

    // The folder the lock files go in, made private to this user when missing.
    static std::string lockFolder();

private:
    State state_ = State::Unavailable;
    int fd_ = -1;
    std::string lock_;
    std::string channel_;
};

}  // namespace korvani

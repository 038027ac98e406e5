#pragma once

#include <string>

namespace korvani {

// The one-writer lock of a collection: an advisory lock on the collection folder itself, so
// every path, mount, environment and user that reaches the folder meets the same lock, and
// nothing is written into the collection for it. It is held while this object lives and
// dropped by the kernel however the program ends, so a lock left by a program that died never
// counts.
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
    // The collection folder as opened for the lock while it is held, else -1.
    int descriptor() const { return fd_; }
    // Where the holder listens for a second start's request to come to the front, named after
    // the folder's device and inode; empty when this user has no private folder for it.
    const std::string& channelPath() const { return channel_; }

    // The user's private folder for channels: korvani in $XDG_RUNTIME_DIR when that is a real
    // folder of this user closed to others, made private when missing; empty otherwise.
    static std::string channelFolder();

private:
    State state_ = State::Unavailable;
    int fd_ = -1;
    std::string channel_;
};

}  // namespace korvani

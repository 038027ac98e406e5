/*
 * Holds a read-only mapping of a file and lets a process end with its own message when SIGBUS
 * strikes. A MappedBytes is the sole owner of its mapping: a move hands it over, and the old one
 * is released before a new one is taken. The signal handler works from file-level variables that
 * guardMappedReads fills beforehand.
 */
#include "storage/MappedBytes.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvani {

MappedBytes::~MappedBytes() {
    unmap();
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
    if (this != &other) {
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

bool MappedBytes::map(int fd, std::size_t size) {
    // The old mapping goes first, so views taken from it end here even when the new one fails.
    unmap();
    if (size == 0) {
        return true;  // nothing to map, and mmap refuses an empty range
    }
    // The mapping does not need fd afterwards; the caller may close it.
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) {
        return false;
    }
    data_ = static_cast<const char*>(at);
    size_ = size;
    mapped_ = true;
    return true;
}

void MappedBytes::unmap() {
    if (mapped_) {
        ::munmap(const_cast<char*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

namespace {

// Written before the handler is set and only read by it.
char guardMessage[1024];
std::size_t guardLength = 0;
int guardStatus = 0;
struct sigaction before {};

extern "C" void endOnBusError(int) {
    // Only what a signal handler may call.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, guardMessage, guardLength);
    ::_exit(guardStatus);
}

}  // namespace

void guardMappedReads(std::string_view message, int exitStatus) {
    // A message over 1024 bytes is cut; the handler writes by length, so no closing NUL is needed.
    guardLength = std::min(message.size(), sizeof guardMessage);
    std::memcpy(guardMessage, message.data(), guardLength);
    guardStatus = exitStatus;
    // Installed last, so a SIGBUS that comes at once finds message and status ready.
    struct sigaction action {};
    action.sa_handler = endOnBusError;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &before);
}

void unguardMappedReads() {
    ::sigaction(SIGBUS, &before, nullptr);
}

}  // namespace korvani

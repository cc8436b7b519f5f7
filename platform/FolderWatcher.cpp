// See FolderWatcher.h.
#include "platform/FolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

namespace {

// IN_ONLYDIR is a flag, not an event: it makes start() fail when the path is not a folder. The two
// SELF events let drain() notice that the folder itself went away.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

using Clock = std::chrono::steady_clock;

// Reads every pending event; false when the folder itself went away.
bool drain(int fd) {
    alignas(struct inotify_event) char buffer[8192];
    bool alive = true;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return alive; // EAGAIN: nothing more for now
        }
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(p);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                alive = false;
            }
            // Events vary in length: event->len bytes of name follow each header.
            p += sizeof(struct inotify_event) + event->len;
        }
    }
}

} // namespace

FolderWatcher::~FolderWatcher() { stop(); }

bool FolderWatcher::start(const std::string& folder, Callback onChange, int settleMilliseconds) {
    // A thread that ended by itself is still joinable, so stop() has to come before another
    // start().
    if (thread_.joinable()) {
        return false;
    }
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_ < 0 || wake_ < 0 || inotify_add_watch(inotify_, folder.c_str(), kEvents) < 0) {
        if (inotify_ >= 0) {
            close(inotify_);
        }
        if (wake_ >= 0) {
            close(wake_);
        }
        inotify_ = wake_ = -1;
        return false;
    }
    // Both flags are set before the thread exists; set later, they could overwrite a stop request
    // or the thread's own end.
    stopping_ = false;
    ended_ = false;
    try {
        thread_ = std::thread(&FolderWatcher::run, this, std::move(onChange), settleMilliseconds);
    } catch (...) {
        close(inotify_);
        close(wake_);
        inotify_ = wake_ = -1;
        ended_ = true;
        return false;
    }
    return true;
}

void FolderWatcher::requestStop() {
    // The flag goes first, so the woken thread finds it set. wake_ is never read back, so it stays
    // readable and ends later waits as well.
    stopping_ = true;
    if (wake_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = write(wake_, &one, sizeof one);
    }
}

void FolderWatcher::stop() {
    requestStop();
    if (!thread_.joinable() || onWatcherThread()) {
        return; // never join from the callback: the owner joins later
    }
    // Joined before the descriptors are closed, as the thread polls them until it ends.
    thread_.join();
    close(inotify_);
    close(wake_);
    inotify_ = wake_ = -1;
}

void FolderWatcher::run(Callback onChange, int settleMilliseconds) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    // Waits up to the time (negative: forever); false when asked to stop or on failure.
    auto wait = [&](int milliseconds, bool& changed) {
        changed = false;
        int r = poll(fds, 2, milliseconds);
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (stopping_ || (r > 0 && (fds[0].revents & POLLIN))) {
            return false;
        }
        if (r > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            changed = true;
            if (!drain(inotify_)) {
                return false;
            }
        }
        return true;
    };
    int retry = -1;
    bool changed = false;
    while (!stopping_) {
        if (!wait(retry, changed)) {
            break;
        }
        if (changed) {
            // Let a program that writes several files (or one file in pieces) finish.
            const auto until = Clock::now() + std::chrono::milliseconds(settleMilliseconds);
            // The window is fixed from the first change and later ones do not extend it: with 500
            // ms, changes at 0, 200 and 400 ms give one callback at about 500 ms.
            bool ok = true;
            for (auto left = until - Clock::now(); left.count() > 0 && ok; left = until - Clock::now()) {
                bool more = false;
                // The cast cuts off part milliseconds; adding 1 keeps a remainder of 0.4 ms from
                // becoming a zero timeout that spins.
                ok = wait(static_cast<int>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1),
                          more);
            }
            if (!ok) {
                break;
            }
        } else if (retry < 0) {
            continue;
        }
        // The result is the next wait's timeout: 1000 calls back after a quiet second, or sooner
        // if a change comes; a negative value waits for a change.
        retry = onChange();
    }
    ended_ = true;
}

} // namespace platform

// The journals' durability thread. It takes copies of the descriptors in its
// set under a mutex, and syncs the copies without it.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "files/journal_internal.h"

namespace kelva {

namespace journal_detail {

namespace {

constexpr auto SYNC_INTERVAL = std::chrono::seconds(1);

// The durability thread: started with the first journal and left running
// until the process ends (its state is never freed, so that it outlives every
// static object).
struct SyncState {
    std::mutex mutex;
    std::condition_variable wakeup;
    std::set<int> to_sync;
    std::map<unsigned, int> to_finish;  // compactions' snapshots, by token
    std::set<unsigned> finished;        // those made durable
};

unsigned last_token = 0;

SyncState* sync_state = nullptr;

[[noreturn]] void sync_loop(SyncState* state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    std::vector<int> copies;
    for (;;) {
        state->wakeup.wait_for(lock, SYNC_INTERVAL);
        // The syncs run on copies of the descriptors and without the lock,
        // which the keystroke path takes: a sync that waits on a busy disk
        // never holds it up, and a journal closed meanwhile stays open here.
        for (int fd : state->to_sync)
            if (int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); copy >= 0) copies.push_back(copy);
        state->to_sync.clear();
        std::vector<std::pair<unsigned, int>> snapshots;
        for (auto [token, fd] : state->to_finish)
            if (int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); copy >= 0)
                snapshots.emplace_back(token, copy);
        state->to_finish.clear();
        lock.unlock();
        for (int fd : copies) {
            ::fdatasync(fd);
            ::close(fd);
        }
        copies.clear();
        std::vector<unsigned> done;
        for (auto [token, fd] : snapshots) {
            if (::fdatasync(fd) == 0) done.push_back(token);
            ::close(fd);
        }
        lock.lock();
        state->finished.insert(done.begin(), done.end());
    }
}

void start_sync_thread() {
    if (sync_state == nullptr) {
        sync_state = new SyncState;
        // Every signal stays with the main thread, whose waits they must
        // interrupt: the thread starts with all of them blocked.
        sigset_t all;
        sigset_t old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        std::thread(sync_loop, sync_state).detach();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

}  // namespace

void ask_sync(int fd) {
    start_sync_thread();
    std::lock_guard<std::mutex> lock(sync_state->mutex);
    sync_state->to_sync.insert(fd);
}

// Asks the thread to make a compaction's snapshot durable; the token says
// when it has.
unsigned ask_finish(int fd) {
    start_sync_thread();
    std::lock_guard<std::mutex> lock(sync_state->mutex);
    unsigned token = ++last_token;
    sync_state->to_finish[token] = fd;
    sync_state->wakeup.notify_one();
    return token;
}

// True once the snapshot of that token is durable (asked once).
bool finished(unsigned token) {
    if (sync_state == nullptr) return false;
    std::lock_guard<std::mutex> lock(sync_state->mutex);
    return sync_state->finished.erase(token) > 0;
}

// Closes a journal's descriptor and takes it out of the thread's sets.
void close_descriptor(int fd) {
    if (fd < 0) return;
    if (sync_state == nullptr) {
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> lock(sync_state->mutex);
    sync_state->to_sync.erase(fd);
    std::erase_if(sync_state->to_finish, [fd](const auto& entry) { return entry.second == fd; });
    ::close(fd);
}

}  // namespace journal_detail

}  // namespace kelva

// The pool that codes compressed members: workers that take the next
// member off a shared list, each writing its streams one after another
// into its own temporary file, and the calling thread that waits for them,
// telling the progress as it goes.
#include "package/member_coding.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "package/host_file.h"
#include "package/member_codec.h"

namespace fs = std::filesystem;

CodedStreams::~CodedStreams()
{
    for (int fd : fds_) close(fd);
}

int CodedStreams::addFile(std::string& error)
{
    int fd = injectedFault("open") ? (errno = EIO, -1) : open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EIO && errno != EACCES && errno != ENOSPC && errno != EROFS) {
        // A file system without unnamed files: a name, given up at once.
        std::string pattern = (dir_ / ".vpack-coded-XXXXXX").string();
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) unlink(pattern.c_str());
    }
    if (fd < 0) {
        error = writeError(errno);
        return -1;
    }
    fds_.push_back(fd);
    return (int)fds_.size() - 1;
}

std::string CodedStreams::writeError(int why) const
{
    return "cannot be written: " + dir_.string() + ": " + std::strerror(why ? why : EIO);
}

int onlineProcessors()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? (int)count : 1;
}

namespace {

constexpr std::chrono::milliseconds ProgressEvery(100);

enum class Coding { Done, Failed, Stopped };

struct Pool {
    Pool(std::vector<PreparedMember>& m, std::vector<size_t> o, CodedStreams& s) : members(m), order(std::move(o)), streams(s) {}

    std::vector<PreparedMember>& members;
    std::vector<size_t> order;  // the members to code, largest first
    CodedStreams& streams;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> coded{0};  // host bytes, for the progress

    std::mutex lock;  // guards running and failures
    std::condition_variable ended;
    int running = 0;
    std::vector<std::pair<size_t, BuildFailure>> failures;  // by member index

    Coding codeOne(PreparedMember& m, int file, int64_t& end, BuildFailure& why);
    void work(int file);
};

// Codes m's host file onto the end of the worker's file.
Coding Pool::codeOne(PreparedMember& m, int file, int64_t& end, BuildFailure& why)
{
    const std::string host = m.from->hostFile.string();
    why.blame = Blame::Source;
    int fd = -1;
    int64_t size = 0;
    if (!openFile(m.from->hostFile, fd, size)) {
        why.message = host + ": cannot be read";
        return Coding::Failed;
    }
    size_t told = 0;
    auto progress = [&](size_t done) {
        coded += done - told;
        told = done;
    };
    // A file that has grown since it was looked at is coded as far as it
    // was then; one that is shorter now is refused.
    MemberCoding c;
    if (size == m.expandedSize) c = codeMember(fd, m.expandedSize, streams.fd(file), progress, stopping);
    else c.status = LzhufStatus::SourceShort;
    close(fd);
    if (stopping) return Coding::Stopped;
    if (c.status == LzhufStatus::SinkFailed) {
        why = BuildFailure{Blame::Output, streams.writeError(c.writeError)};
        return Coding::Failed;
    }
    if (c.status != LzhufStatus::Done) {
        why.message = host + (c.status == LzhufStatus::SourceFailed ? ": cannot be read" : ": changed while the package was built");
        return Coding::Failed;
    }
    coded += m.expandedSize - told;
    m.storedSize = c.written;
    m.expandedCrc = c.crc;
    m.coded = CodedStream{file, end};
    end += (int64_t)c.written;
    return Coding::Done;
}

void Pool::work(int file)
{
    int64_t end = 0;
    while (!stopping) {
        size_t k = next++;
        if (k >= order.size()) break;
        BuildFailure why;
        if (codeOne(members[order[k]], file, end, why) == Coding::Failed) {
            std::lock_guard<std::mutex> guard(lock);
            failures.push_back({order[k], why});
            stopping = true;
        }
    }
    std::lock_guard<std::mutex> guard(lock);
    running--;
    ended.notify_one();
}

// Starts count workers, one file each, the files all made first (the
// workers read their list); false, with the workers already started left
// to stop, when one cannot be.
bool startWorkers(Pool& pool, int count, std::vector<std::thread>& threads, BuildFailure& failure)
{
    std::vector<int> files;
    for (int w = 0; w < count; w++) {
        std::string error;
        files.push_back(pool.streams.addFile(error));
        if (files.back() < 0) {
            failure = BuildFailure{Blame::Output, error};
            return false;
        }
    }
    for (int file : files) {
        try {
            std::lock_guard<std::mutex> guard(pool.lock);
            threads.emplace_back(&Pool::work, &pool, file);
            pool.running++;
        } catch (const std::system_error& e) {
            failure = BuildFailure{Blame::Output, std::string("cannot start a worker: ") + e.what()};
            return false;
        }
    }
    return true;
}

}  // namespace

bool codeMembers(std::vector<PreparedMember>& members, const std::vector<size_t>& which, int jobs,
                 CodedStreams& streams, BuildFailure& failure, const std::function<void(uint64_t done)>& progress)
{
    Pool pool(members, which, streams);
    // The largest first: a large member started last would be coded alone
    // while the other workers wait.
    std::stable_sort(pool.order.begin(), pool.order.end(),
                     [&](size_t a, size_t b) { return members[a].expandedSize > members[b].expandedSize; });
    std::vector<std::thread> threads;
    bool started = startWorkers(pool, std::min<int>(jobs, (int)which.size()), threads, failure);
    if (!started) pool.stopping = true;
    {
        std::unique_lock<std::mutex> guard(pool.lock);
        while (!pool.ended.wait_for(guard, ProgressEvery, [&] { return pool.running == 0; }))
            if (progress) {
                guard.unlock();
                progress(pool.coded);
                guard.lock();
            }
    }
    for (std::thread& t : threads) t.join();
    if (!started) return false;
    if (pool.failures.empty()) {
        if (progress) progress(pool.coded);
        return true;
    }
    auto first = std::min_element(pool.failures.begin(), pool.failures.end(),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    failure = first->second;
    if (failure.blame == Blame::Source)
        failure.message = "line " + std::to_string(members[first->first].from->line) + ": " + failure.message;
    return false;
}

#pragma once
// Work started before its result is asked for: while the caller is busy with
// something that leaves cores idle (discovering a tree walks it level by
// level), background workers run the pieces already known to be needed. The
// caller later takes each result by key; a piece no worker has started yet
// runs in the taking thread, so taking never waits on the queue.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velkran::parallel {

template <class R>
class Ahead {
 public:
  // `workers` background threads; none makes every piece run where it is taken.
  explicit Ahead(unsigned workers) {
    for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this] { serve(); });
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;
  // Lets running pieces end, starts no more and joins the workers.
  ~Ahead() {
    finish();
    threads_.clear();
  }

  // Queues `work` under `key` (a key already queued keeps its first piece);
  // nothing is queued once finish() was called or without workers.
  void add(std::string key, std::function<R()> work) {
    {
      std::lock_guard lock(mutex_);
      if (finished_ || threads_.empty() || index_.contains(key)) return;
      index_.emplace(std::move(key), pieces_.size());
      pieces_.push_back(Piece{std::move(work), State::Queued, std::nullopt});
      queue_.push_back(pieces_.size() - 1);
    }
    changed_.notify_all();
  }

  // Starts no further piece in the background; those running go on to their end.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

  // The result of the piece under `key`: waits for it while a worker runs
  // it, runs it here when none has started it; nullopt when nothing was
  // queued under `key` or it was taken already.
  std::optional<R> take(const std::string& key) {
    std::unique_lock lock(mutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    Piece& piece = pieces_[found->second];
    if (piece.state == State::Taken) return std::nullopt;
    if (piece.state == State::Queued) {
      piece.state = State::Taken;
      std::function<R()> work = std::move(piece.work);
      lock.unlock();
      return work();
    }
    changed_.wait(lock, [&] { return piece.state == State::Done; });
    piece.state = State::Taken;
    return std::move(piece.result);
  }

 private:
  enum class State { Queued, Running, Done, Taken };
  struct Piece {
    std::function<R()> work;
    State state;
    std::optional<R> result;
  };

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return finished_ || !queue_.empty(); });
      if (finished_) return;
      const std::size_t next = queue_.front();
      queue_.pop_front();
      // A piece's record stays put while it runs: pieces_ is a deque.
      Piece& piece = pieces_[next];
      if (piece.state != State::Queued) continue;
      piece.state = State::Running;
      std::function<R()> work = std::move(piece.work);
      lock.unlock();
      R result = work();
      lock.lock();
      piece.result.emplace(std::move(result));
      piece.state = State::Done;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
  std::deque<std::size_t> queue_;
  std::unordered_map<std::string, std::size_t> index_;
  bool finished_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the state above goes
};

}  // namespace velkran::parallel

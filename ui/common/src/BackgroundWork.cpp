#include "ui/BackgroundWork.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace norvale {
namespace {

struct Piece {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Never destroyed: a program that ends without waiting must not end in std::terminate.
std::vector<Piece>& Pieces() {
  static auto* pieces = new std::vector<Piece>;
  return *pieces;
}

}  // namespace

void StartBackgroundWork(std::function<void()> work) {
  const std::lock_guard<std::mutex> hold(Lock());
  std::vector<Piece>& pieces = Pieces();
  // Threads that have finished are let go here, so a long session keeps none of them.
  std::erase_if(pieces, [](Piece& piece) {
    if (!piece.done->load()) return false;
    piece.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), done] {
    work();
    done->store(true);
  });
  pieces.push_back({std::move(thread), std::move(done)});
}

void WaitForBackgroundWork() {
  std::vector<Piece> pieces;
  {
    const std::lock_guard<std::mutex> hold(Lock());
    pieces.swap(Pieces());
  }
  for (Piece& piece : pieces) piece.thread.join();
}

}  // namespace norvale

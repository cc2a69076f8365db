#pragma once
// A capture engine for tests: it holds a frame of 32-bit B G R X pixels and
// delivers blocks of it, on a thread of its own, when the test asks; it
// records what the pool asked of it.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GraboPool.h"

namespace imagetest {

struct EngineLog {
  std::atomic<int> opens{0}, starts{0}, pauses{0}, closes{0}, refreshes{0}, made{0};
  std::atomic<int> lastMaxFps{0};
  std::atomic<int> failOpens{0};  // the next this many Opens fail
  std::atomic<int> windowW{640}, windowH{480};
};

class FakeEngine : public CFrameBufferBase {
 public:
  explicit FakeEngine(std::shared_ptr<EngineLog> log) : log_(std::move(log)) { ++log_->made; }
  ~FakeEngine() override { Close(); }

  void GetWindowSize(int& w, int& h) override {
    w = log_->windowW;
    h = log_->windowH;
  }
  void SetMaxFPS(int fps) override {
    CFrameBufferBase::SetMaxFPS(fps);
    log_->lastMaxFps = fps;
  }
  int Open(Callback cb, void* user, int width, int height) override {
    ++log_->opens;
    if (log_->failOpens > 0) {
      --log_->failOpens;
      return -3;
    }
    std::lock_guard<std::mutex> hold(lock_);
    cb_ = cb;
    user_ = user;
    w_ = width;
    h_ = height;
    frame_.assign(size_t(width) * height * 4, 0);
    stop_ = false;
    jobs_.clear();
    thread_ = std::thread([this] { Loop(); });
    return 0;
  }
  void GetFrameBufSize(int& w, int& h) override {
    std::lock_guard<std::mutex> hold(lock_);
    w = w_;
    h = h_;
  }
  long GetFirstCapTime() override { return 1234; }
  bool Start() override {
    ++log_->starts;
    running_ = true;
    return true;
  }
  void Pause() override {
    ++log_->pauses;
    running_ = false;
  }
  void RefreshScreen() override { ++log_->refreshes; }
  void Close() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!thread_.joinable()) return;
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    {
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.clear();
    }
    changed_.notify_all();
    ++log_->closes;
  }
  bool Running() const { return running_; }

  // Paints the frame (on the engine's thread, between deliveries) and delivers
  // the given rectangles as one frame's blocks. Waits until delivered.
  void Frame(std::function<void(uint8_t* bgrx, int w, int h)> paint, std::vector<std::array<int, 4>> rects,
             bool fullFrame = false) {
    std::unique_lock<std::mutex> hold(lock_);
    if (stop_ || !thread_.joinable()) return;  // closed: the frame goes nowhere
    jobs_.push_back(Job{std::move(paint), std::move(rects), fullFrame});
    changed_.notify_all();
    changed_.wait(hold, [&] { return stop_ || (jobs_.empty() && !busy_); });
  }
  int Width() const { return w_; }
  int Height() const { return h_; }

 private:
  struct Job {
    std::function<void(uint8_t*, int, int)> paint;
    std::vector<std::array<int, 4>> rects;
    bool full;
  };
  void Loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      hold.unlock();
      if (job.paint) job.paint(frame_.data(), w_, h_);
      uint16_t n = uint16_t(job.rects.size());
      for (uint16_t i = 0; i < n; ++i) {
        IMAGE_BLOCK b{};
        b.data = frame_.data();
        b.frameWidth = w_;
        b.frameHeight = h_;
        b.x1 = job.rects[i][0];
        b.y1 = job.rects[i][1];
        b.x2 = job.rects[i][2];
        b.y2 = job.rects[i][3];
        b.byteCount = (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1) * 4;
        b.fullFrame = job.full ? 1 : 0;
        b.srcBitCount = 32;
        b.fsn = uint16_t(i + 1);
        b.ftot = n;
        b.pixelFormat = CF_BGRX32;
        b.et = 77;
        cb_(&b, user_);
      }
      hold.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::shared_ptr<EngineLog> log_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::atomic<bool> running_{false};
  Callback cb_ = nullptr;
  void* user_ = nullptr;
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> frame_;
  std::thread thread_;
};

// A pool whose engines are FakeEngines; the last one made is kept for the test.
struct FakePool {
  GraboPool pool;
  std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
  std::mutex lock;
  std::vector<std::weak_ptr<FakeEngine>> engines;
  FakePool() {
    pool.SetEngineFactory([this](const std::wstring&) -> std::shared_ptr<CFrameBufferBase> {
      auto e = std::make_shared<FakeEngine>(log);
      std::lock_guard<std::mutex> hold(lock);
      engines.push_back(e);
      return e;
    });
  }
  std::shared_ptr<FakeEngine> Last() {
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = engines.rbegin(); it != engines.rend(); ++it)
      if (auto e = it->lock()) return e;
    return nullptr;
  }
};

}  // namespace imagetest

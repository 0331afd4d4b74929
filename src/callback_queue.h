// A first-in, first-out queue of owned native callbacks. The size is atomic
// so another thread may read it as a hint without the owner's lock; the
// links are touched only by whoever holds the queue (or its lock).
#ifndef SRC_CALLBACK_QUEUE_H_
#define SRC_CALLBACK_QUEUE_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace vorn {

namespace CallbackFlags {
enum Flags {
  kUnrefedCallback = 0,
  kRefedCallback = 1,
};
}  // namespace CallbackFlags

template <typename R, typename... Args>
class CallbackQueue {
 public:
  class Callback {
   public:
    explicit Callback(CallbackFlags::Flags flags) : flags_(flags) {}
    virtual ~Callback() = default;
    virtual R Call(Args... args) = 0;

    CallbackFlags::Flags flags() const { return flags_; }

   private:
    friend class CallbackQueue;
    CallbackFlags::Flags flags_;
    // Destroying an entry destroys the chain behind it.
    std::unique_ptr<Callback> next_;
  };

  template <typename Fn>
  static std::unique_ptr<Callback> CreateCallback(Fn&& fn,
                                                  CallbackFlags::Flags flags);

  std::unique_ptr<Callback> TakeFirst();
  void Append(std::unique_ptr<Callback> cb);
  // Takes over every entry of `other`, leaving it empty.
  void AppendAllFrom(CallbackQueue&& other);

  size_t size() const { return size_.load(); }

  CallbackQueue() = default;
  CallbackQueue(CallbackQueue&& other) { AppendAllFrom(std::move(other)); }
  ~CallbackQueue() = default;
  CallbackQueue(const CallbackQueue&) = delete;
  CallbackQueue& operator=(const CallbackQueue&) = delete;

 private:
  template <typename Fn>
  class CallbackImpl final : public Callback {
   public:
    CallbackImpl(Fn&& callback, CallbackFlags::Flags flags)
        : Callback(flags), callback_(std::move(callback)) {}
    R Call(Args... args) override { return callback_(args...); }

   private:
    Fn callback_;
  };

  std::atomic<size_t> size_{0};
  std::unique_ptr<Callback> head_;
  Callback* tail_ = nullptr;
};

template <typename R, typename... Args>
template <typename Fn>
std::unique_ptr<typename CallbackQueue<R, Args...>::Callback>
CallbackQueue<R, Args...>::CreateCallback(Fn&& fn,
                                          CallbackFlags::Flags flags) {
  return std::make_unique<CallbackImpl<std::decay_t<Fn>>>(
      std::decay_t<Fn>(std::forward<Fn>(fn)), flags);
}

template <typename R, typename... Args>
std::unique_ptr<typename CallbackQueue<R, Args...>::Callback>
CallbackQueue<R, Args...>::TakeFirst() {
  std::unique_ptr<Callback> ret = std::move(head_);
  if (ret) {
    head_ = std::move(ret->next_);
    if (!head_) tail_ = nullptr;
    size_--;
  }
  return ret;
}

template <typename R, typename... Args>
void CallbackQueue<R, Args...>::Append(std::unique_ptr<Callback> cb) {
  Callback* prev_tail = tail_;
  size_++;
  tail_ = cb.get();
  if (prev_tail == nullptr)
    head_ = std::move(cb);
  else
    prev_tail->next_ = std::move(cb);
}

template <typename R, typename... Args>
void CallbackQueue<R, Args...>::AppendAllFrom(CallbackQueue&& other) {
  size_ += other.size_;
  if (tail_ != nullptr)
    tail_->next_ = std::move(other.head_);
  else
    head_ = std::move(other.head_);
  if (other.tail_ != nullptr) tail_ = other.tail_;
  other.tail_ = nullptr;
  other.size_.exchange(0);
}

}  // namespace vorn

#endif  // SRC_CALLBACK_QUEUE_H_

// The file-backed data-queue entry: a byte range of the file at a path,
// stat'ed when the entry is made. Every reader opens the file anew and
// reads it in chunks of at most 64 KiB on the thread pool; a file whose
// size or modification time changed since then fails the read with
// UV_EINVAL instead of handing out other bytes than the blob had.
#include <fcntl.h>
#include <uv.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataqueue/queue.h"
#include "env-inl.h"
#include "util.h"

namespace vorn {

namespace {

constexpr size_t kChunkSize = 64 * 1024;

void NoopDone(uint64_t) {}

bool SameFile(const uv_stat_t& a, const uv_stat_t& b) {
  // The whole modification time counts: on file systems that keep whole
  // seconds the nanoseconds alone would hide every change.
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// One open descriptor, closed when its last user lets go: the reader and
// each read in flight hold it, so closing a reader never lets a pending
// read land on a descriptor number the process has reused.
class SharedDescriptor {
 public:
  explicit SharedDescriptor(int fd) : fd_(fd) {}
  ~SharedDescriptor() {
    uv_fs_t req;
    uv_fs_close(nullptr, &req, fd_, nullptr);
    uv_fs_req_cleanup(&req);
  }
  SharedDescriptor(const SharedDescriptor&) = delete;
  SharedDescriptor& operator=(const SharedDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool StatDescriptor(int fd, uv_stat_t* out) {
  uv_fs_t req;
  int err = uv_fs_fstat(nullptr, &req, fd, nullptr);
  if (err == 0) *out = req.statbuf;
  uv_fs_req_cleanup(&req);
  return err == 0;
}

class FdEntry final : public DataQueue::Entry {
 public:
  class ReaderImpl;

  FdEntry(Environment* env, std::shared_ptr<const std::string> path,
          const uv_stat_t& stat, uint64_t start, uint64_t end)
      : env_(env), path_(std::move(path)), stat_(stat), start_(start),
        end_(end) {
    CHECK_LE(start_, end_);
  }

  std::unique_ptr<Entry> slice(uint64_t start,
                               std::optional<uint64_t> end) override {
    uint64_t new_start = start_ + start;
    CHECK_GE(new_start, start_);
    uint64_t new_end = end_;
    if (end.has_value()) new_end = std::min(start_ + *end, end_);
    new_start = std::min(new_start, new_end);
    return std::make_unique<FdEntry>(env_, path_, stat_, new_start, new_end);
  }
  std::optional<uint64_t> size() const override { return end_ - start_; }
  bool is_idempotent() const override { return true; }
  std::shared_ptr<DataQueue::Reader> get_reader() override;

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(FdEntry)
  SET_SELF_SIZE(FdEntry)

 private:
  Environment* env_;
  std::shared_ptr<const std::string> path_;
  uv_stat_t stat_;
  uint64_t start_;
  uint64_t end_;
};

class FdEntry::ReaderImpl final
    : public DataQueue::Reader,
      public std::enable_shared_from_this<FdEntry::ReaderImpl> {
 public:
  ReaderImpl(Environment* env, std::shared_ptr<SharedDescriptor> fd,
             const uv_stat_t& stat, uint64_t start, uint64_t end)
      : env_(env), fd_(std::move(fd)), stat_(stat), position_(start),
        end_(end) {
    env_->AddCleanupHook(CleanupHook, this);
  }

  ~ReaderImpl() override {
    env_->RemoveCleanupHook(CleanupHook, this);
    DrainAndClose();
  }

  int Pull(DataQueue::Next next, int, DataQueue::Vec*, size_t,
           size_t) override {
    std::shared_ptr<ReaderImpl> self = shared_from_this();
    if (ended_) {
      next(bob::STATUS_EOS, nullptr, 0, NoopDone);
      return bob::STATUS_EOS;
    }
    if (IsModified()) {
      DrainAndClose();
      next(UV_EINVAL, nullptr, 0, NoopDone);
      return UV_EINVAL;
    }
    pending_pulls_.push_back(std::move(next));
    if (!reading_) StartRead();
    return bob::STATUS_WAIT;
  }

  SET_NO_MEMORY_INFO()
  const char* MemoryInfoName() const override { return "FdEntry::Reader"; }
  SET_SELF_SIZE(ReaderImpl)

 private:
  struct ReadRequest {
    uv_fs_t req;
    std::weak_ptr<ReaderImpl> reader;
    std::shared_ptr<SharedDescriptor> fd;
    std::shared_ptr<std::vector<uint8_t>> buffer;
  };

  static void CleanupHook(void* arg) {
    static_cast<ReaderImpl*>(arg)->DrainAndClose();
  }

  bool IsModified() const {
    uv_stat_t now;
    return !fd_ || !StatDescriptor(fd_->fd(), &now) || !SameFile(now, stat_);
  }

  void StartRead() {
    if (position_ >= end_) {
      // The range is used up: the end needs no read.
      Answer(bob::STATUS_EOS);
      DrainAndClose();
      return;
    }
    size_t length = static_cast<size_t>(std::min<uint64_t>(kChunkSize,
                                                           end_ - position_));
    auto* request = new ReadRequest();
    request->reader = weak_from_this();
    request->fd = fd_;
    request->buffer = std::make_shared<std::vector<uint8_t>>(length);
    request->req.data = request;
    uv_buf_t buf = uv_buf_init(
        reinterpret_cast<char*>(request->buffer->data()),
        static_cast<unsigned int>(length));
    int err = uv_fs_read(env_->event_loop(), &request->req,
                         request->fd->fd(), &buf, 1,
                         static_cast<int64_t>(position_), OnRead);
    if (err < 0) {
      delete request;
      Answer(err);
      DrainAndClose();
      return;
    }
    reading_ = true;
  }

  static void OnRead(uv_fs_t* req) {
    std::unique_ptr<ReadRequest> request(static_cast<ReadRequest*>(req->data));
    ssize_t nread = req->result;
    uv_fs_req_cleanup(req);
    std::shared_ptr<ReaderImpl> reader = request->reader.lock();
    if (!reader) return;
    reader->reading_ = false;
    if (reader->ended_) return;
    reader->Deliver(nread, std::move(request->buffer));
  }

  void Deliver(ssize_t nread, std::shared_ptr<std::vector<uint8_t>> buffer) {
    std::shared_ptr<ReaderImpl> self = shared_from_this();
    CHECK(!pending_pulls_.empty());
    if (IsModified()) {
      DataQueue::Next next = TakeFirst();
      DrainAndClose();
      next(UV_EINVAL, nullptr, 0, NoopDone);
      return;
    }
    if (nread <= 0) {
      DataQueue::Next next = TakeFirst();
      DrainAndClose();
      next(nread == 0 ? bob::STATUS_EOS : static_cast<int>(nread), nullptr, 0,
           NoopDone);
      return;
    }
    position_ += nread;
    DataQueue::Next next = TakeFirst();
    DataQueue::Vec vec{buffer->data(), static_cast<uint64_t>(nread)};
    next(bob::STATUS_CONTINUE, &vec, 1,
         [buffer](uint64_t) mutable { buffer.reset(); });
    // Pulls made meanwhile get the next chunk, one read at a time.
    if (!ended_ && !reading_ && !pending_pulls_.empty()) StartRead();
  }

  DataQueue::Next TakeFirst() {
    DataQueue::Next next = std::move(pending_pulls_.front());
    pending_pulls_.pop_front();
    return next;
  }

  void Answer(int status) {
    if (pending_pulls_.empty()) return;
    TakeFirst()(status, nullptr, 0, NoopDone);
  }

  void DrainAndClose() {
    if (ended_) return;
    ended_ = true;
    while (!pending_pulls_.empty()) Answer(bob::STATUS_EOS);
    // A read still in flight keeps the descriptor until it completes.
    fd_.reset();
  }

  Environment* env_;
  std::shared_ptr<SharedDescriptor> fd_;
  uv_stat_t stat_;
  uint64_t position_;
  uint64_t end_;
  std::deque<DataQueue::Next> pending_pulls_;
  bool reading_ = false;
  bool ended_ = false;
};

std::shared_ptr<DataQueue::Reader> FdEntry::get_reader() {
  uv_fs_t req;
  int fd = uv_fs_open(nullptr, &req, path_->c_str(), O_RDONLY | O_CLOEXEC, 0,
                      nullptr);
  uv_fs_req_cleanup(&req);
  if (fd < 0) return nullptr;
  auto descriptor = std::make_shared<SharedDescriptor>(fd);
  uv_stat_t now;
  if (!StatDescriptor(fd, &now) || !SameFile(now, stat_)) return nullptr;
  // A blob may be cloned to another thread: the reader reads on the loop
  // of the thread that reads.
  Environment* env = Environment::ForCurrentThread();
  if (env == nullptr) env = env_;
  return std::make_shared<ReaderImpl>(env, std::move(descriptor), stat_,
                                      start_, end_);
}

}  // namespace

std::unique_ptr<DataQueue::Entry> DataQueue::CreateFdEntry(
    Environment* env, const std::string& path) {
  uv_fs_t req;
  int err = uv_fs_stat(nullptr, &req, path.c_str(), nullptr);
  uv_stat_t stat = req.statbuf;
  uv_fs_req_cleanup(&req);
  if (err < 0) return nullptr;
  return std::make_unique<FdEntry>(
      env, std::make_shared<const std::string>(path), stat, 0, stat.st_size);
}

std::unique_ptr<DataQueue::Entry> DataQueue::CreateFdEntry(
    Environment* env, v8::Local<v8::Value> path) {
  BufferValue bytes(env->isolate(), path);
  if (*bytes == nullptr) return nullptr;
  return CreateFdEntry(env, bytes.ToString());
}

}  // namespace vorn

// The listener chain of a stream resource: events reach the top listener,
// removal relinks the chain, destruction tells every listener top first,
// and byte counts follow the reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_base.h"

namespace vorn {
namespace {

// Answers each stream operation with 0, so the tests exercise just the listener handling inherited
// from StreamResource. The top accessor exposes the inherited head of the chain.
class FakeResource : public StreamResource {
 public:
  int ReadStart() override { return 0; }
  int ReadStop() override { return 0; }
  int DoShutdown(ShutdownWrap*) override { return 0; }
  int DoWrite(WriteWrap*, uv_buf_t*, size_t, uv_stream_t*) override {
    return 0;
  }
  StreamListener* top() const { return listener_; }
};

// Writes each event, prefixed with its name, to a log that several listeners share, so the log
// also shows the order between them. The log is not owned and must outlive the listener.
class RecordingListener : public StreamListener {
 public:
  RecordingListener(std::string name, std::vector<std::string>* log,
                    bool remove_on_destroy = false)
      : name_(std::move(name)), log_(log),
        remove_on_destroy_(remove_on_destroy) {}
  uv_buf_t OnStreamAlloc(size_t size) override {
    log_->push_back(name_ + ":alloc");
    // An empty buffer is enough, since the tests pass read results straight to EmitRead and no
    // data is stored.
    return uv_buf_init(nullptr, 0);
  }
  void OnStreamRead(ssize_t nread, const uv_buf_t&) override {
    log_->push_back(name_ + ":read " + std::to_string(nread));
  }
  void OnStreamDestroy() override {
    log_->push_back(name_ + ":destroy");
    // Removing itself from inside the notification requires that stream() is still set at this
    // point, and that the resource copes with its chain changing during destruction.
    if (remove_on_destroy_) stream()->RemoveStreamListener(this);
  }
  StreamListener* previous() const { return previous_listener_; }
  void PassError(ssize_t nread) { PassReadErrorToPreviousListener(nread); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  bool remove_on_destroy_;
};

TEST(StreamListenerTest, EventsGoToTheTopAndRemovalRelinks) {
  std::vector<std::string> log;
  FakeResource resource;
  RecordingListener a("a", &log), b("b", &log), c("c", &log);
  resource.PushStreamListener(&a);
  resource.PushStreamListener(&b);
  resource.PushStreamListener(&c);

  resource.EmitRead(5);
  resource.EmitRead(0);
  resource.EmitRead(UV_EOF);
  // Of the reads 5, 0 and UV_EOF, just the 5 adds to the count; UV_EOF is negative and must not
  // reduce it.
  EXPECT_EQ(resource.bytes_read(), 5u);
  // Hands the error one step down, from c to b. It does not travel on to a, because b merely
  // records it, so the log holds one b entry.
  c.PassError(UV_EOF);

  // Removing the middle one links around it and clears its links.
  resource.RemoveStreamListener(&b);
  EXPECT_EQ(b.stream(), nullptr);
  EXPECT_EQ(b.previous(), nullptr);
  EXPECT_EQ(c.previous(), &a);
  // Removing the top makes the one below the top.
  resource.RemoveStreamListener(&c);
  EXPECT_EQ(resource.top(), &a);
  resource.EmitAlloc(64);

  std::vector<std::string> expected = {
      "c:read 5", "c:read 0", "c:read " + std::to_string(UV_EOF),
      "b:read " + std::to_string(UV_EOF), "a:alloc"};
  EXPECT_EQ(log, expected);
  resource.RemoveStreamListener(&a);
}

TEST(StreamListenerTest, DestructionTellsEveryListenerTopFirst) {
  std::vector<std::string> log;
  // Only b removes itself when told; a and c leave that to the resource. All three must end up
  // without a stream.
  RecordingListener a("a", &log), b("b", &log, true), c("c", &log);
  {
    // The inner scope ends the resource's life before that of its listeners.
    FakeResource resource;
    resource.PushStreamListener(&a);
    resource.PushStreamListener(&b);
    resource.PushStreamListener(&c);
  }
  std::vector<std::string> expected = {"c:destroy", "b:destroy", "a:destroy"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(a.stream(), nullptr);
  EXPECT_EQ(b.stream(), nullptr);
  EXPECT_EQ(c.stream(), nullptr);
}

TEST(StreamListenerTest, AListenerDestroyedFirstUnhooksItself) {
  std::vector<std::string> log;
  FakeResource resource;
  RecordingListener a("a", &log);
  {
    // The reverse order of lifetimes: b dies while it is the top listener, so its destruction has
    // to make a the top again, or the resource would keep a dangling pointer.
    RecordingListener b("b", &log);
    resource.PushStreamListener(&a);
    resource.PushStreamListener(&b);
  }
  EXPECT_EQ(resource.top(), &a);
  resource.RemoveStreamListener(&a);
}

}  // namespace
}  // namespace vorn

// The server side of one debugger connection, on a loop of its own.
#include "inspector/inspector_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

using vorn::inspector::InspectorSocket;

// Accepting a connection takes a delegate, but the client here sends no data, so the handlers have
// nothing to do.
class NullDelegate : public InspectorSocket::Delegate {
 public:
  void OnHttpGet(const std::string&, const std::string&) override {}
  void OnSocketUpgrade(const std::string&, const std::string&, const std::string&) override {}
  void OnWsFrame(const std::vector<char>&) override {}
};

// Ties the listening handle to the connection it accepts. The listen callback captures nothing, so
// it finds this struct through the handle's data pointer.
struct Server {
  uv_tcp_t tcp;
  InspectorSocket::Pointer accepted;
};

TEST(InspectorSocket, AcceptedConnectionsSendSmallWritesAtOnce) {
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  Server server;
  ASSERT_EQ(uv_tcp_init(&loop, &server.tcp), 0);
  server.tcp.data = &server;
  sockaddr_in address;
  // Port 0 lets the system pick a free port, which is read back below for the client to use.
  uv_ip4_addr("127.0.0.1", 0, &address);
  ASSERT_EQ(uv_tcp_bind(&server.tcp, reinterpret_cast<const sockaddr*>(&address), 0), 0);
  ASSERT_EQ(uv_listen(reinterpret_cast<uv_stream_t*>(&server.tcp), 1,
                      [](uv_stream_t* stream, int status) {
                        ASSERT_EQ(status, 0);
                        static_cast<Server*>(stream->data)->accepted = InspectorSocket::Accept(
                            stream, std::make_unique<NullDelegate>());
                      }),
            0);
  int length = sizeof(address);
  ASSERT_EQ(uv_tcp_getsockname(&server.tcp, reinterpret_cast<sockaddr*>(&address), &length), 0);

  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  // This blocking connect completes through the listen backlog, before the loop has run the accept
  // callback, so one thread can play both sides.
  ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  while (!server.accepted) uv_run(&loop, UV_RUN_ONCE);

  // The accepted handle is the loop's other TCP handle.
  std::vector<uv_handle_t*> handles;
  uv_walk(&loop, [](uv_handle_t* handle, void* arg) {
    static_cast<std::vector<uv_handle_t*>*>(arg)->push_back(handle);
  }, &handles);
  int checked = 0;
  for (uv_handle_t* handle : handles) {
    if (handle->type != UV_TCP || handle == reinterpret_cast<uv_handle_t*>(&server.tcp)) continue;
    uv_os_fd_t fd;
    ASSERT_EQ(uv_fileno(handle, &fd), 0);
    int nodelay = 0;
    socklen_t size = sizeof(nodelay);
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
    EXPECT_NE(nodelay, 0);
    ++checked;
  }
  // Without this count the test would pass even if the walk had found no accepted handle.
  EXPECT_EQ(checked, 1);

  close(client);
  // Both handles must be closed and the loop run until their closing is done, since uv_loop_close
  // fails with UV_EBUSY while a handle is still open.
  server.accepted.reset();
  uv_close(reinterpret_cast<uv_handle_t*>(&server.tcp), nullptr);
  uv_run(&loop, UV_RUN_DEFAULT);
  EXPECT_EQ(uv_loop_close(&loop), 0);
}

}  // namespace

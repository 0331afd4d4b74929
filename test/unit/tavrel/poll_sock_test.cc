// poll_oneoff on clocks and descriptors, and the socket calls on a
// preopened loopback listener.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tavrel_fixture.h"

namespace {

// Zero-filled first, so fields a clock does not use stay 0. With flags 0 the timeout counts from
// the call; with the ABSTIME flag it is a point on the clock.
tavrel_subscription_t Clock(tavrel_userdata_t userdata, uint64_t timeout_ns,
                            uint16_t flags = 0) {
  tavrel_subscription_t sub = {};
  sub.userdata = userdata;
  sub.type = TAVREL_EVENTTYPE_CLOCK;
  sub.timeout = timeout_ns;
  sub.flags = flags;
  return sub;
}

// Counterpart of Clock for a descriptor: the timeout stays 0 and unused, so a poll made of these
// alone has no time limit of its own.
tavrel_subscription_t Fd(tavrel_userdata_t userdata, tavrel_fd_t fd,
                         tavrel_eventtype_t type = TAVREL_EVENTTYPE_FD_READ) {
  tavrel_subscription_t sub = {};
  sub.userdata = userdata;
  sub.type = type;
  sub.fd = fd;
  return sub;
}

// Gives each test an instance whose descriptor 0 is the read end of a fresh pipe. Tests steer its
// readiness from the host side: a write to pipe_[1] makes it readable, a read from pipe_[0]
// empties it, and closing pipe_[1] hangs it up.
class TavrelPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(pipe_), 0);
    tavrel_options_t options;
    tavrel_options_init(&options);
    options.stdin_fd = pipe_[0];
    ASSERT_EQ(tavrel_init(&instance_, &options), TAVREL_ESUCCESS);
  }
  void TearDown() override {
    tavrel_destroy(&instance_);
    close(pipe_[0]);
    // A test that closes the write end itself stores -1 here, so the same descriptor number is not
    // closed twice.
    if (pipe_[1] >= 0) close(pipe_[1]);
  }
  // Makes room for one event per subscription and zeroes it, so events left by an earlier call
  // cannot satisfy a later check. The count in n is not reset; it means something only after a
  // successful call.
  tavrel_errno_t Poll(const std::vector<tavrel_subscription_t>& in,
                      std::vector<tavrel_event_t>* out, tavrel_size_t* n) {
    out->assign(in.size(), tavrel_event_t{});
    return tavrel_poll_oneoff(&instance_, in.data(), out->data(), in.size(), n);
  }
  int pipe_[2];
  tavrel_t instance_;
};

TEST_F(TavrelPollTest, Clocks) {
  std::vector<tavrel_event_t> out;
  tavrel_size_t n;
  // A sleep never ends before its time, whatever its fraction of a
  // millisecond: the loop's clock counts whole ones.
  for (uint64_t ns : {1500000ull, 2300000ull, 7000001ull, 30000000ull}) {
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Poll({Clock(7, ns)}, &out, &n), TAVREL_ESUCCESS);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::nanoseconds(ns));
  }
  // n and out still hold the result of the last round of the loop, the 30 ms sleep.
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(out[0].userdata, 7u);
  EXPECT_EQ(out[0].type, TAVREL_EVENTTYPE_CLOCK);
  // The 5 ms clock ends the call although it is listed second, and the 10 ms one reports nothing:
  // n is 1 for two subscriptions.
  ASSERT_EQ(Poll({Clock(1, 10000000), Clock(2, 5000000)}, &out, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(out[0].userdata, 2u);
  // On equal timeouts the subscription listed first wins.
  ASSERT_EQ(Poll({Clock(1, 1000), Clock(2, 1000)}, &out, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(out[0].userdata, 1u);
  ASSERT_EQ(Poll({Clock(3, 1000, TAVREL_SUBSCRIPTION_CLOCK_ABSTIME)}, &out, &n),
            TAVREL_ESUCCESS);  // already passed
  EXPECT_EQ(out[0].userdata, 3u);
  // Each bad argument is tried alone: a null input with a count of 1 here, then valid pointers
  // with a count of 0.
  EXPECT_EQ(tavrel_poll_oneoff(&instance_, nullptr, out.data(), 1, &n), TAVREL_EINVAL);
  tavrel_subscription_t sub = Clock(1, 0);
  EXPECT_EQ(tavrel_poll_oneoff(&instance_, &sub, out.data(), 0, &n), TAVREL_EINVAL);
}

TEST_F(TavrelPollTest, Descriptors) {
  std::vector<tavrel_event_t> out;
  tavrel_size_t n;
  // Polling does not consume this byte, so descriptor 0 stays readable until the test reads it
  // back further down.
  ASSERT_EQ(write(pipe_[1], "x", 1), 1);
  ASSERT_EQ(Poll({Fd(5, 0)}, &out, &n), TAVREL_ESUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(out[0].userdata, 5u);
  EXPECT_EQ(out[0].type, TAVREL_EVENTTYPE_FD_READ);
  EXPECT_EQ(out[0].error, 0);
  // Two subscriptions on one descriptor: one event.
  ASSERT_EQ(Poll({Fd(1, 0), Fd(2, 0)}, &out, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(out[0].userdata, 1u);
  // An unknown descriptor with no clock gives the empty clock event; with a
  // clock the call returns on the clock.
  ASSERT_EQ(Poll({Fd(9, 42)}, &out, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(n, 1u);
  // The descriptor's own userdata, 9, does not come back; the event is all zeros, which is why its
  // type reads as a clock.
  EXPECT_EQ(out[0].userdata, 0u);
  EXPECT_EQ(out[0].type, TAVREL_EVENTTYPE_CLOCK);
  ASSERT_EQ(Poll({Clock(4, 10000000), Fd(9, 42)}, &out, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(out[0].userdata, 4u);
  // Nothing to read and a short clock: the clock wins.
  char c;
  // Takes back the byte written at the start. The write end is still open, so the pipe is neither
  // readable nor hung up and only the clock can end the next poll.
  ASSERT_EQ(read(pipe_[0], &c, 1), 1);
  ASSERT_EQ(Poll({Fd(1, 0), Clock(8, 2000000)}, &out, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(out[0].userdata, 8u);
  // Peer closed: hang-up.
  close(pipe_[1]);
  pipe_[1] = -1;
  // No clock is given here, so the hang-up alone has to wake the call.
  ASSERT_EQ(Poll({Fd(6, 0)}, &out, &n), TAVREL_ESUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(out[0].flags, TAVREL_EVENT_FD_READWRITE_HANGUP);
  // Bad type and missing rights end the call with nothing left locked.
  tavrel_subscription_t bad = Fd(1, 0);
  bad.type = 3;
  ASSERT_EQ(Poll({bad}, &out, &n), TAVREL_EINVAL);
  // Leaves descriptor 0 with the read right but without the one polling needs. That this call
  // returns also shows that the failed poll before it released the descriptor.
  ASSERT_EQ(tavrel_fd_fdstat_set_rights(&instance_, 0, TAVREL_RIGHT_FD_READ, 0),
            TAVREL_ESUCCESS);
  ASSERT_EQ(Poll({Fd(1, 0)}, &out, &n), TAVREL_ENOTCAPABLE);
  tavrel_fdstat_t stat;
  // Works on the same descriptor again, so a lock kept by the ENOTCAPABLE path would show up here.
  EXPECT_EQ(tavrel_fd_fdstat_get(&instance_, 0, &stat), TAVREL_ESUCCESS);
}

TEST(TavrelSockets, AcceptRecvSendShutdown) {
  // Find a free loopback port, then hand it to the library.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still 0, which lets the kernel choose a free one; getsockname then writes
  // the choice back into addr.
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  // Closed before tavrel_init, because the library binds the same port itself. addr keeps the
  // number for the client's connect.
  close(probe);

  tavrel_options_t options;
  tavrel_options_init(&options);
  tavrel_preopen_socket_t listener = {"127.0.0.1", port};
  options.preopen_socket_count = 1;
  options.preopen_sockets = &listener;
  tavrel_t instance;
  ASSERT_EQ(tavrel_init(&instance, &options), TAVREL_ESUCCESS);
  tavrel_fd_t conn;
  // Descriptors 0 to 2 are the standard streams, so the listener is 3. This has to run before the
  // client connects: with a connection waiting, accept would succeed instead of giving EAGAIN.
  EXPECT_EQ(tavrel_sock_accept(&instance, 3, TAVREL_FDFLAG_NONBLOCK, &conn), TAVREL_EAGAIN);
  EXPECT_EQ(tavrel_sock_accept(&instance, 3, 1, &conn), TAVREL_ENOTSUP);
  EXPECT_EQ(tavrel_sock_shutdown(&instance, 3, TAVREL_SHUT_RD), TAVREL_ENOTSUP);
  // Naming no direction is accepted and changes nothing: the same listener still accepts a client
  // below.
  EXPECT_EQ(tavrel_sock_shutdown(&instance, 3, 0), TAVREL_ESUCCESS);

  int client = socket(AF_INET, SOCK_STREAM, 0);
  // The kernel completes the connection from the listen queue and buffers the data, so connect and
  // write return before anyone accepts. That lets one thread play both sides.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(write(client, "ping", 4), 4);
  ASSERT_EQ(tavrel_sock_accept(&instance, 3, 0, &conn), TAVREL_ESUCCESS);
  // The next free number after the listener's 3.
  EXPECT_EQ(conn, 4u);
  char buf[16];
  tavrel_iovec_t iov = {buf, sizeof(buf)};
  tavrel_size_t n;
  tavrel_roflags_t roflags = 9;
  ASSERT_EQ(tavrel_sock_recv(&instance, conn, &iov, 1, 0, &n, &roflags), TAVREL_ESUCCESS);
  EXPECT_EQ(std::string(buf, n), "ping");
  EXPECT_EQ(tavrel_sock_recv(&instance, conn, &iov, 1, 1, &n, &roflags), TAVREL_ENOTSUP);
  tavrel_ciovec_t out = {"pong", 4};
  // Any bytes sent by this refused call would reach the client as well, and the read that expects
  // end of stream would then return them instead of 0.
  EXPECT_EQ(tavrel_sock_send(&instance, conn, &out, 1, 1, &n), TAVREL_EINVAL);
  ASSERT_EQ(tavrel_sock_send(&instance, conn, &out, 1, 0, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(read(client, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "pong");
  // Only the sending side is shut: the client sees end of stream, while conn can still receive
  // below.
  ASSERT_EQ(tavrel_sock_shutdown(&instance, conn, TAVREL_SHUT_WR), TAVREL_ESUCCESS);
  EXPECT_EQ(read(client, buf, 4), 0);
  // End of stream reads zero bytes.
  close(client);
  ASSERT_EQ(tavrel_sock_recv(&instance, conn, &iov, 1, 0, &n, &roflags), TAVREL_ESUCCESS);
  EXPECT_EQ(n, 0u);
  // Descriptor 0 is no socket. Only failure is required here, not a particular error.
  EXPECT_NE(tavrel_sock_recv(&instance, 0, &iov, 1, 0, &n, &roflags), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_fd_close(&instance, conn), TAVREL_ESUCCESS);
  tavrel_destroy(&instance);
}

}  // namespace

// Helpers of the tracing tests: a scratch directory, a loop on a thread of
// its own (the trace thread's stand-in) and a JSON reader nobody here
// wrote.
#ifndef TEST_UNIT_TRACING_TRACING_FIXTURE_H_
#define TEST_UNIT_TRACING_TRACING_FIXTURE_H_

#include <dirent.h>
#include <simdjson.h>
#include <stdlib.h>
#include <uv.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace vorn {
namespace tracing {

inline std::string MakeScratchDir() {
  char templ[] = "/tmp/vorn-tracing-XXXXXX";
  const char* dir = mkdtemp(templ);
  EXPECT_NE(dir, nullptr);
  return dir == nullptr ? "/tmp" : dir;
}

inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "traceEvents" array of a trace file; fails the test when the file
// is not complete JSON.
inline std::vector<simdjson::dom::element> TraceEvents(
    simdjson::dom::parser* parser, const std::string& path) {
  std::vector<simdjson::dom::element> events;
  simdjson::dom::element doc;
  auto error = parser->load(path).get(doc);
  EXPECT_EQ(error, simdjson::SUCCESS) << path << ": " << ReadFile(path);
  if (error) return events;
  simdjson::dom::array array;
  EXPECT_EQ(doc["traceEvents"].get_array().get(array), simdjson::SUCCESS);
  for (simdjson::dom::element event : array) events.push_back(event);
  return events;
}

inline std::string NameOf(simdjson::dom::element event) {
  std::string_view name;
  if (event["name"].get_string().get(name)) return "";
  return std::string(name);
}

// A loop kept alive and run on its own thread until Stop.
class LoopThread {
 public:
  LoopThread() {
    EXPECT_EQ(uv_loop_init(&loop_), 0);
    EXPECT_EQ(uv_async_init(&loop_, &stop_, [](uv_async_t* handle) {
                uv_close(reinterpret_cast<uv_handle_t*>(handle), nullptr);
              }),
              0);
  }
  ~LoopThread() { Stop(); }
  uv_loop_t* loop() { return &loop_; }
  void Run() {
    thread_ = std::thread([this] { uv_run(&loop_, UV_RUN_DEFAULT); });
  }
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    uv_async_send(&stop_);
    if (thread_.joinable()) thread_.join();
    uv_run(&loop_, UV_RUN_DEFAULT);
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }

 private:
  uv_loop_t loop_;
  uv_async_t stop_;
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace tracing
}  // namespace vorn

#endif  // TEST_UNIT_TRACING_TRACING_FIXTURE_H_

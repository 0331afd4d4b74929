// What the main thread needs to run the main program: the allocator, the
// isolate, its IsolateData and, while Run() lasts, the main Environment.
#ifndef SRC_VORN_MAIN_INSTANCE_H_
#define SRC_VORN_MAIN_INSTANCE_H_

#include <memory>
#include <string>
#include <vector>

#include "vorn.h"
#include "vorn_snapshot_entry.h"

namespace vorn {

class VornMainInstance {
 public:
  VornMainInstance(const SnapshotData* snapshot_data, uv_loop_t* event_loop,
                   MultiIsolatePlatform* platform,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& exec_args);
  ~VornMainInstance();
  VornMainInstance(const VornMainInstance&) = delete;
  VornMainInstance& operator=(const VornMainInstance&) = delete;

  // Start from a snapshot: the entry script runs again before the main.
  void set_snapshot_entry(const SnapshotEntry* entry) {
    snapshot_entry_ = entry;
  }

  ExitCode Run();
  void Run(ExitCode* exit_code, Environment* env);

  using EnvironmentPtr = std::unique_ptr<Environment, void (*)(Environment*)>;
  EnvironmentPtr CreateMainEnvironment(ExitCode* exit_code);
  // nullptr when the engine could not start (threads or memory ran out).
  v8::Isolate* isolate() const { return isolate_; }
  IsolateData* isolate_data() const { return isolate_data_.get(); }
  // Says why the engine could not start; returns the start-up exit code.
  ExitCode ReportEngineStartFailure() const;

 private:

  std::vector<std::string> args_;
  std::vector<std::string> exec_args_;
  std::unique_ptr<ArrayBufferAllocator> array_buffer_allocator_;
  v8::Isolate* isolate_ = nullptr;
  MultiIsolatePlatform* platform_;
  std::unique_ptr<IsolateData, void (*)(IsolateData*)> isolate_data_;
  std::unique_ptr<v8::Isolate::CreateParams> isolate_params_;
  const SnapshotData* snapshot_data_;
  const SnapshotEntry* snapshot_entry_ = nullptr;
};

}  // namespace vorn

#endif  // SRC_VORN_MAIN_INSTANCE_H_

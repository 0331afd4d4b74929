// Building a start-up snapshot and starting from one. The engine cannot
// write out a heap, so the snapshot keeps the entry script: building runs
// it once and refuses what a rerun could not recreate (open handles and
// requests); starting runs it again, with "is building snapshot" set, and
// then hands over to the deserialise callbacks and the main function.
#ifndef SRC_VORN_SNAPSHOT_BUILDER_H_
#define SRC_VORN_SNAPSHOT_BUILDER_H_

#include <string>
#include <vector>

#include "vorn_exit_code.h"
#include "vorn_snapshot_entry.h"

namespace vorn {

class Environment;

// Runs the entry script through the snapshot main script, then the loop
// with its "beforeExit" events and serialise callbacks until it is empty.
// kNoFailure, or the code the entry ended with.
ExitCode RunSnapshotEntry(Environment* env, const SnapshotEntry& entry);

// For an environment created with "is building snapshot" set: runs the
// entry again, stops building, and runs the deserialise callbacks. The
// caller then loads the main function or the main script. False with
// *exit_code set when the process cannot go on.
bool LoadEnvironmentFromSnapshot(Environment* env, const SnapshotEntry& entry,
                                 ExitCode* exit_code);

// Lists open handles and requests on standard error; true if there were any.
bool ReportOpenHandlesForSnapshot(Environment* env);

// Builds the blob of a snapshot in this process. *has_main_function tells
// whether the entry set a deserialise main function.
ExitCode GenerateSnapshot(const SnapshotEntry& entry,
                          const SnapshotConfig& config,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& exec_args,
                          std::vector<char>* blob, bool* has_main_function);

// The --build-snapshot command: reads the entry (or the configuration of
// --build-snapshot-config), builds, and writes the blob to --snapshot-blob
// or "snapshot.blob".
ExitCode GenerateAndWriteSnapshotData(const std::vector<std::string>& args,
                                      const std::vector<std::string>& exec_args);

}  // namespace vorn

#endif  // SRC_VORN_SNAPSHOT_BUILDER_H_

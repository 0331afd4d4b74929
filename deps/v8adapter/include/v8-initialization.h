// Process-wide start and stop of the engine.
#ifndef V8ADAPTER_V8_INITIALIZATION_H_
#define V8ADAPTER_V8_INITIALIZATION_H_

#include <cstddef>

#include "v8-forward.h"

namespace v8 {

class StartupData {
 public:
  bool CanBeRehashed() const { return false; }
  bool IsValid() const { return data != nullptr; }
  const char* data = nullptr;
  int raw_size = 0;
};

class V8 {
 public:
  // Flags the engine knows an equivalent for are applied (--jitless,
  // --stack-size, ...); others are accepted and ignored.
  static void SetFlagsFromString(const char* str);
  static void SetFlagsFromString(const char* str, size_t length);
  static void SetFlagsFromCommandLine(int* argc, char** argv, bool remove_flags);

  static void InitializePlatform(Platform* platform);
  static void DisposePlatform();
  static bool Initialize();
  static bool Dispose();

  static const char* GetVersion();
  // The engine carries its own ICU; nothing to load.
  static bool InitializeICU(const char* icu_data_file = nullptr) { return true; }
  static bool InitializeICUDefaultLocation(const char* exec_path,
                                           const char* icu_data_file = nullptr) {
    return true;
  }
  static void InitializeExternalStartupData(const char* directory_path) {}
  static void InitializeExternalStartupDataFromFile(const char* snapshot_blob) {}
  static void SetSnapshotDataBlob(StartupData* startup_blob) {}

  using EntropySource = bool (*)(unsigned char* buffer, size_t length);
  static void SetEntropySource(EntropySource source) {}
};

}  // namespace v8

#endif  // V8ADAPTER_V8_INITIALIZATION_H_

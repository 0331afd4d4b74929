// Heap statistics as far as the engine reports them.
//
// The engine has one collected heap with no V8-style spaces: total and used
// sizes come from its byte counters, the limit from its maximum heap size;
// fields it cannot measure stay zero.
#ifndef V8ADAPTER_V8_STATISTICS_H_
#define V8ADAPTER_V8_STATISTICS_H_

#include <cstddef>

#include "v8-forward.h"

namespace v8 {

class HeapStatistics {
 public:
  HeapStatistics() = default;
  size_t total_heap_size() { return total_heap_size_; }
  size_t total_heap_size_executable() { return total_heap_size_executable_; }
  size_t total_physical_size() { return total_physical_size_; }
  size_t total_available_size() { return total_available_size_; }
  size_t total_global_handles_size() { return total_global_handles_size_; }
  size_t used_global_handles_size() { return used_global_handles_size_; }
  size_t used_heap_size() { return used_heap_size_; }
  size_t heap_size_limit() { return heap_size_limit_; }
  size_t malloced_memory() { return malloced_memory_; }
  size_t external_memory() { return external_memory_; }
  size_t peak_malloced_memory() { return peak_malloced_memory_; }
  size_t number_of_native_contexts() { return number_of_native_contexts_; }
  size_t number_of_detached_contexts() { return number_of_detached_contexts_; }
  size_t does_zap_garbage() { return does_zap_garbage_; }
  size_t total_allocated_bytes() { return total_allocated_bytes_; }
  // Not in V8: the contents of live array buffers, including the ones
  // script made, which never pass the embedder's allocator. Part of
  // external_memory().
  size_t array_buffer_memory() { return array_buffer_memory_; }

 private:
  friend class Isolate;
  size_t total_heap_size_ = 0;
  size_t total_heap_size_executable_ = 0;
  size_t total_physical_size_ = 0;
  size_t total_available_size_ = 0;
  size_t used_heap_size_ = 0;
  size_t heap_size_limit_ = 0;
  size_t malloced_memory_ = 0;
  size_t external_memory_ = 0;
  size_t peak_malloced_memory_ = 0;
  size_t total_global_handles_size_ = 0;
  size_t used_global_handles_size_ = 0;
  size_t number_of_native_contexts_ = 0;
  size_t number_of_detached_contexts_ = 0;
  size_t total_allocated_bytes_ = 0;
  size_t array_buffer_memory_ = 0;
  bool does_zap_garbage_ = false;
};

class HeapSpaceStatistics {
 public:
  HeapSpaceStatistics() = default;
  const char* space_name() { return space_name_; }
  size_t space_size() { return space_size_; }
  size_t space_used_size() { return space_used_size_; }
  size_t space_available_size() { return space_available_size_; }
  size_t physical_space_size() { return physical_space_size_; }

 private:
  friend class Isolate;
  const char* space_name_ = "";
  size_t space_size_ = 0;
  size_t space_used_size_ = 0;
  size_t space_available_size_ = 0;
  size_t physical_space_size_ = 0;
};

class HeapCodeStatistics {
 public:
  HeapCodeStatistics() = default;
  size_t code_and_metadata_size() { return code_and_metadata_size_; }
  size_t bytecode_and_metadata_size() { return bytecode_and_metadata_size_; }
  size_t external_script_source_size() { return external_script_source_size_; }
  size_t cpu_profiler_metadata_size() { return cpu_profiler_metadata_size_; }

 private:
  friend class Isolate;
  size_t code_and_metadata_size_ = 0;
  size_t bytecode_and_metadata_size_ = 0;
  size_t external_script_source_size_ = 0;
  size_t cpu_profiler_metadata_size_ = 0;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_STATISTICS_H_

#include "ares_channel_holder.h"

#include <uv.h>

#include "util.h"

namespace vorn {
namespace cares_wrap {

namespace {

// Created before main and destroyed at exit.
struct LibraryMutex {
  LibraryMutex() { CHECK_EQ(uv_mutex_init(&mutex), 0); }
  ~LibraryMutex() { uv_mutex_destroy(&mutex); }
  uv_mutex_t mutex;
};
LibraryMutex library_mutex;
int library_references = 0;  // guarded by library_mutex

}  // namespace

int AresLibraryInit() {
  uv_mutex_lock(&library_mutex.mutex);
  int status = ares_library_init(ARES_LIB_INIT_ALL);
  if (status == ARES_SUCCESS) library_references++;
  uv_mutex_unlock(&library_mutex.mutex);
  return status;
}

void AresLibraryCleanup() {
  uv_mutex_lock(&library_mutex.mutex);
  // Releasing a reference nobody holds would end another channel's use.
  CHECK_GT(library_references, 0);
  library_references--;
  ares_library_cleanup();
  uv_mutex_unlock(&library_mutex.mutex);
}

int AresLibraryReferences() {
  uv_mutex_lock(&library_mutex.mutex);
  int references = library_references;
  uv_mutex_unlock(&library_mutex.mutex);
  return references;
}

AresChannelHolder::~AresChannelHolder() {
  Destroy();
  if (holds_library_) AresLibraryCleanup();
}

int AresChannelHolder::Setup(ares_options* options, int mask) {
  CHECK_EQ(channel_, nullptr);
  if (!holds_library_) {
    int status = AresLibraryInit();
    if (status != ARES_SUCCESS) return status;
    holds_library_ = true;
  }
  ares_channel channel = nullptr;
  int status = init_(&channel, options, mask);
  if (status != ARES_SUCCESS) {
    holds_library_ = false;
    AresLibraryCleanup();
    return status;
  }
  channel_ = channel;
  return ARES_SUCCESS;
}

void AresChannelHolder::Destroy() {
  if (channel_ == nullptr) return;
  ares_channel channel = channel_;
  // Null first: the completions c-ares runs inside ares_destroy must not
  // start anything on the channel being destroyed.
  channel_ = nullptr;
  ares_destroy(channel);
}

}  // namespace cares_wrap
}  // namespace vorn

// One c-ares channel handle and the library reference behind it, apart from
// any script object so its failure paths can be tested alone.
#ifndef SRC_ARES_CHANNEL_HOLDER_H_
#define SRC_ARES_CHANNEL_HOLDER_H_

#include <ares.h>

namespace vorn {
namespace cares_wrap {

// Takes and releases one reference of c-ares's library initialisation,
// serialised by one process-wide mutex (channels of several threads).
int AresLibraryInit();
void AresLibraryCleanup();
// The references taken through these and not yet released.
int AresLibraryReferences();

class AresChannelHolder {
 public:
  using InitFunction = int (*)(ares_channel*, ares_options*, int);

  explicit AresChannelHolder(InitFunction init = ares_init_options)
      : init_(init) {}
  ~AresChannelHolder();
  AresChannelHolder(const AresChannelHolder&) = delete;
  AresChannelHolder& operator=(const AresChannelHolder&) = delete;

  // Makes a new channel, taking the library reference first if needed.
  // On failure the handle is null and no library reference is held, so a
  // failed set-up never leaves a channel to send on or a reference to
  // release twice.
  int Setup(ares_options* options, int mask);
  // Destroys the channel (c-ares ends its pending queries); the library
  // reference stays for the next Setup.
  void Destroy();

  ares_channel get() const { return channel_; }
  bool holds_library() const { return holds_library_; }

 private:
  InitFunction init_;
  ares_channel channel_ = nullptr;
  bool holds_library_ = false;
};

}  // namespace cares_wrap
}  // namespace vorn

#endif  // SRC_ARES_CHANNEL_HOLDER_H_

// The IO domain: front ends read, in chunks, the resources that the Network
// domain handed them as stream handles (a resource's URL).
#ifndef VORN_SRC_INSPECTOR_IO_AGENT_H_
#define VORN_SRC_INSPECTOR_IO_AGENT_H_

#include <memory>
#include <string>
#include <unordered_map>

#include "inspector/network_resource_manager.h"
#include "inspector/protocol/dispatcher.h"

namespace vorn::inspector::protocol {

class IoAgent {
 public:
  explicit IoAgent(std::shared_ptr<NetworkResourceManager> resources)
      : resources_(std::move(resources)) {}

  void Wire(UberDispatcher* dispatcher);

  // One chunk of the handle's content: `data` and whether the end was
  // already reached.
  void read(const String& handle, std::optional<int> offset, std::optional<int> size,
            String* data, bool* eof);
  void close(const String& handle);

 private:
  std::unordered_map<String, int> offsets_;
  std::shared_ptr<NetworkResourceManager> resources_;
};

}  // namespace vorn::inspector::protocol

#endif  // VORN_SRC_INSPECTOR_IO_AGENT_H_

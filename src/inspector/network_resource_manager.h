// Resources that scripts register for the debugger front end, by URL;
// shared by a main environment and its workers, so every access locks.
#ifndef VORN_SRC_INSPECTOR_NETWORK_RESOURCE_MANAGER_H_
#define VORN_SRC_INSPECTOR_NETWORK_RESOURCE_MANAGER_H_

#include <mutex>
#include <string>
#include <unordered_map>

namespace vorn::inspector {

class NetworkResourceManager {
 public:
  void Put(const std::string& url, const std::string& data);
  // A copy of the content, or "" when the URL is not registered.
  std::string Get(const std::string& url);
  void Erase(const std::string& url);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> resources_;
};

}  // namespace vorn::inspector

#endif  // VORN_SRC_INSPECTOR_NETWORK_RESOURCE_MANAGER_H_

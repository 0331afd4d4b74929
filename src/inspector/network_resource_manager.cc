/*
 * Stores, replaces, looks up and removes text by URL, holding one mutex for each whole call, so
 * Get finishes its copy before another thread can overwrite or erase the entry.
 */
#include "inspector/network_resource_manager.h"

namespace vorn::inspector {

void NetworkResourceManager::Put(const std::string& url, const std::string& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  resources_[url] = data;
}

std::string NetworkResourceManager::Get(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = resources_.find(url);
  return found == resources_.end() ? std::string() : found->second;
}

void NetworkResourceManager::Erase(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  resources_.erase(url);
}

}  // namespace vorn::inspector

#include "vorn_environ.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace vorn {

namespace {

// The array this file last installed. setenv() copies the array before it
// grows it, and nothing else keeps a pointer to it, so it may be freed once
// it is replaced; the strings stay, as putenv() requires.
char** installed_environ = nullptr;

std::string_view NameOf(const char* entry) {
  const char* equals = std::strchr(entry, '=');
  return equals == nullptr ? std::string_view(entry)
                           : std::string_view(entry, equals - entry);
}

char* NewEntry(const std::string& name, const std::string& value) {
  // Like setenv(), a value ends at its first NUL.
  size_t value_length = std::strlen(value.c_str());
  char* entry = static_cast<char*>(std::malloc(name.size() + value_length + 2));
  if (entry == nullptr) return nullptr;
  std::memcpy(entry, name.data(), name.size());
  entry[name.size()] = '=';
  std::memcpy(entry + name.size() + 1, value.c_str(), value_length + 1);
  return entry;
}

}  // namespace

size_t AddMissingToEnviron(const std::map<std::string, std::string>& entries) {
  size_t existing = 0;
  std::unordered_set<std::string_view> present;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    present.insert(NameOf(*entry));
    ++existing;
  }

  std::vector<char*> added;
  for (const auto& [name, value] : entries) {
    if (name.empty() || name.find('=') != std::string::npos ||
        std::strlen(name.c_str()) != name.size() || present.count(name) != 0) {
      continue;
    }
    char* entry = NewEntry(name, value);
    if (entry == nullptr) break;
    added.push_back(entry);
  }
  if (added.empty()) return 0;

  char** grown = static_cast<char**>(
      std::malloc((existing + added.size() + 1) * sizeof(char*)));
  if (grown == nullptr) {
    for (char* entry : added) std::free(entry);
    return 0;
  }
  if (existing != 0) std::memcpy(grown, environ, existing * sizeof(char*));
  std::memcpy(grown + existing, added.data(), added.size() * sizeof(char*));
  grown[existing + added.size()] = nullptr;

  char** previous = installed_environ;
  environ = grown;
  installed_environ = grown;
  std::free(previous);
  return added.size();
}

}  // namespace vorn

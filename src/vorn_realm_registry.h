// Which binding data serves each realm, for bindings whose native code has
// only a realm to find it by.
#ifndef SRC_VORN_REALM_REGISTRY_H_
#define SRC_VORN_REALM_REGISTRY_H_

#include <unordered_map>

namespace vorn {

class Realm;

// Per thread, since each worker thread has realms of its own. The map is made
// with the thread's first entry and goes with its last, so a worker thread
// leaves nothing behind. A realm that loads a binding again is served by the
// newest binding data; an older one leaving does not unlist it.
template <typename T>
class RealmRegistry {
 public:
  static void Add(Realm* realm, T* data) {
    if (by_realm_ == nullptr) by_realm_ = new std::unordered_map<Realm*, T*>();
    (*by_realm_)[realm] = data;
  }

  static void Remove(Realm* realm, T* data) {
    if (by_realm_ == nullptr) return;
    auto it = by_realm_->find(realm);
    if (it != by_realm_->end() && it->second == data) by_realm_->erase(it);
    if (by_realm_->empty()) {
      delete by_realm_;
      by_realm_ = nullptr;
    }
  }

  // Null for a realm that has not loaded the binding.
  static T* Get(Realm* realm) {
    if (realm == nullptr || by_realm_ == nullptr) return nullptr;
    auto it = by_realm_->find(realm);
    return it == by_realm_->end() ? nullptr : it->second;
  }

 private:
  static inline thread_local std::unordered_map<Realm*, T*>* by_realm_ =
      nullptr;
};

}  // namespace vorn

#endif  // SRC_VORN_REALM_REGISTRY_H_

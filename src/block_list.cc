// Address block lists: deny rules over single addresses, inclusive ranges
// and subnets, with an optional parent list asked after the own rules. The
// "block_list" binding exports "BlockList" and "SocketAddress".
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base_object-inl.h"
#include "env-inl.h"
#include "socket_address.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_messaging.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::DontDelete;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::Value;

namespace {

// Decides whether a network address is denied and offers that test to script.
// SocketAddressBlockList keeps Rule objects newest first and asks them in turn until one matches,
// then asks its parent. SocketAddressBlockListWrap is the script object: its methods unwrap the
// receiver and the address arguments, then forward to the list. The list sits behind a shared_ptr
// because message clones refer to the same one, possibly from other threads, so a mutex guards its
// rules and the index of single addresses. Rules share ownership of the addresses they are built
// from.
const char* FamilyWord(const SocketAddress& addr) {
  return addr.family() == AF_INET ? "IPv4" : "IPv6";
}

}  // namespace

class SocketAddressBlockList : public MemoryRetainer {
 public:
  // One deny condition. The list calls both methods with its mutex held, and std::mutex is not
  // recursive, so an implementation must not call back into the same list. ToString gives the text
  // that getRules hands to script.
  class Rule : public MemoryRetainer {
   public:
    virtual bool Apply(const SocketAddress& address) const = 0;
    virtual std::string ToString() const = 0;
    void MemoryInfo(MemoryTracker* tracker) const override {}
    size_t SelfSize() const override { return sizeof(*this); }
  };

  // Matching goes through is_match, while RemoveSocketAddress finds the rule through the map's
  // hash and equality.
  class SocketAddressRule final : public Rule {
   public:
    explicit SocketAddressRule(std::shared_ptr<SocketAddress> address)
        : address_(std::move(address)) {}
    bool Apply(const SocketAddress& candidate) const override {
      return address_->is_match(candidate);
    }
    std::string ToString() const override {
      return std::string("Address: ") + FamilyWord(*address_) + " " +
             address_->address();
    }
    const char* MemoryInfoName() const override { return "SocketAddressRule"; }

   private:
    std::shared_ptr<SocketAddress> address_;
  };

  class SocketAddressRangeRule final : public Rule {
   public:
    SocketAddressRangeRule(std::shared_ptr<SocketAddress> start,
                           std::shared_ptr<SocketAddress> end)
        : start_(std::move(start)), end_(std::move(end)) {}
    // Inclusive at both ends. For a range whose last byte runs from 10 to 20, 20 matches through
    // kSame and 21 fails because it compares as kGreaterThan against the end. Accepted results are
    // spelled out, so any other outcome of compare means no match.
    bool Apply(const SocketAddress& candidate) const override {
      using R = SocketAddress::CompareResult;
      R low = candidate.compare(*start_);
      R high = candidate.compare(*end_);
      return (low == R::kSame || low == R::kGreaterThan) &&
             (high == R::kLessThan || high == R::kSame);
    }
    std::string ToString() const override {
      return std::string("Range: ") + FamilyWord(*start_) + " " +
             start_->address() + "-" + end_->address();
    }
    const char* MemoryInfoName() const override {
      return "SocketAddressRangeRule";
    }

   private:
    std::shared_ptr<SocketAddress> start_;
    std::shared_ptr<SocketAddress> end_;
  };

  // Keeps the prefix as given; AddSubnet checks its range before the rule is made.
  class SocketAddressMaskRule final : public Rule {
   public:
    SocketAddressMaskRule(std::shared_ptr<SocketAddress> network, int prefix)
        : network_(std::move(network)), prefix_(prefix) {}
    bool Apply(const SocketAddress& candidate) const override {
      return candidate.is_in_network(*network_, prefix_);
    }
    std::string ToString() const override {
      return std::string("Subnet: ") + FamilyWord(*network_) + " " +
             network_->address() + "/" + std::to_string(prefix_);
    }
    const char* MemoryInfoName() const override {
      return "SocketAddressMaskRule";
    }

   private:
    std::shared_ptr<SocketAddress> network_;
    int prefix_;
  };

  // The parent may be null. This list keeps it alive, and whatever the parent denies is denied
  // here too.
  explicit SocketAddressBlockList(
      std::shared_ptr<SocketAddressBlockList> parent = {})
      : parent_(std::move(parent)) {}

  void AddSocketAddress(std::shared_ptr<SocketAddress> address) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer is copied, not moved, because the next line still reads the address.
    rules_.push_front(std::make_unique<SocketAddressRule>(address));
    // A std::list iterator stays valid while other rules come and go, so it can serve as a lasting
    // handle to the rule just put at the front.
    address_rules_[*address] = rules_.begin();
  }

  void RemoveSocketAddress(const SocketAddress& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = address_rules_.find(address);
    if (it == address_rules_.end()) return;
    // The list goes first: the iterator it needs is stored in the map entry erased next.
    rules_.erase(it->second);
    address_rules_.erase(it);
  }

  // Takes the bounds as they come; AddRange turns away a start above the end before calling this.
  void AddSocketAddressRange(std::shared_ptr<SocketAddress> start,
                             std::shared_ptr<SocketAddress> end) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_front(std::make_unique<SocketAddressRangeRule>(
        std::move(start), std::move(end)));
  }

  void AddSocketAddressMask(std::shared_ptr<SocketAddress> network,
                            int prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_front(
        std::make_unique<SocketAddressMaskRule>(std::move(network), prefix));
  }

  // True means denied. The first match ends the search, so the cost grows with the number of rules
  // when nothing matches. This list's lock stays held while the parent is asked; with no match and
  // no parent the answer is false.
  bool Apply(const SocketAddress& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& rule : rules_) {
      if (rule->Apply(address)) return true;
    }
    // Child before parent: parents are fixed, so locks never cycle.
    return parent_ ? parent_->Apply(address) : false;
  }

  // Appends the parent's texts first, the reverse of the order in which Apply asks. Within one
  // list the newest rule leads: after adding A and then B, the result is the parent's rules, B, A.
  // The recursion ends before the own lock is taken, so two locks are never held together here.
  void CollectRules(std::vector<std::string>* texts) {
    if (parent_) parent_->CollectRules(texts);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& rule : rules_) texts->push_back(rule->ToString());
  }

  // Gathers plain strings first and makes the script values afterwards, so no list lock is held
  // while V8 allocates and perhaps collects garbage. Comes back empty if a string cannot be
  // created; a list without rules gives an empty array.
  MaybeLocal<Array> ListRules(Environment* env) {
    std::vector<std::string> texts;
    CollectRules(&texts);
    Isolate* isolate = env->isolate();
    std::vector<Local<Value>> values;
    for (const std::string& text : texts) {
      Local<v8::String> value;
      if (!v8::String::NewFromUtf8(isolate, text.c_str()).ToLocal(&value))
        return {};
      values.push_back(value);
    }
    return Array::New(isolate, values.data(), values.size());
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override {
    return "SocketAddressBlockList";
  }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  using RuleList = std::list<std::unique_ptr<Rule>>;
  std::shared_ptr<SocketAddressBlockList> parent_;
  RuleList rules_;
  // Index from an address, by value, to its rule in rules_. Ranges and subnets get no entry.
  std::unordered_map<SocketAddress, RuleList::iterator, SocketAddress::Hash>
      address_rules_;
  // Guards rules_ and address_rules_. parent_ is set only in the constructor and is read without
  // it.
  std::mutex mutex_;
};

// Script-side handle on a list. Several wraps can hold the same list, which lives until the last
// wrap, undelivered TransferData or child list lets go of it.
class SocketAddressBlockListWrap : public BaseObject {
 public:
  static void Initialize(Local<Object> target, Local<Value> unused,
                         Local<Context> context, void* priv) {
    Environment* env = Environment::GetCurrent(context);
    SetConstructorFunction(context, target, "BlockList",
                           GetConstructorTemplate(env));
    SocketAddressBase::Initialize(env, target);
    Isolate* isolate = env->isolate();
    // Combining two enumerators with | yields an int, hence the cast.
    PropertyAttribute attributes =
        static_cast<PropertyAttribute>(ReadOnly | DontDelete);
    // Script gets the platform's own family numbers, since the value of AF_INET6 differs between
    // systems.
    target
        ->DefineOwnProperty(context, FIXED_ONE_BYTE_STRING(isolate, "AF_INET"),
                            Integer::New(isolate, AF_INET), attributes)
        .Check();
    target
        ->DefineOwnProperty(context, FIXED_ONE_BYTE_STRING(isolate, "AF_INET6"),
                            Integer::New(isolate, AF_INET6), attributes)
        .Check();
  }

  // Built once per IsolateData, then cached. Initialize and Deserialize therefore use the same
  // template, and a revived object has the same methods as one made with new.
  static Local<FunctionTemplate> GetConstructorTemplate(Environment* env) {
    IsolateData* data = env->isolate_data();
    Local<FunctionTemplate> t = data->blocklist_constructor_template();
    if (!t.IsEmpty()) return t;
    Isolate* isolate = env->isolate();
    t = NewFunctionTemplate(isolate, New);
    // BaseObject needs these fields on the object it wraps, so they must be reserved before an
    // instance is created.
    t->InstanceTemplate()->SetInternalFieldCount(
        BaseObject::kInternalFieldCount);
    SetProtoMethod(isolate, t, "addAddress", AddAddress);
    SetProtoMethod(isolate, t, "addRange", AddRange);
    SetProtoMethod(isolate, t, "addSubnet", AddSubnet);
    SetProtoMethod(isolate, t, "check", Check);
    SetProtoMethod(isolate, t, "getRules", GetRules);
    data->set_blocklist_constructor_template(t);
    return t;
  }

  SocketAddressBlockListWrap(Environment* env, Local<Object> wrap,
                             std::shared_ptr<SocketAddressBlockList> list)
      : BaseObject(env, wrap), list_(std::move(list)) {
    // From here on the script object's lifetime decides when this is deleted, unless a
    // BaseObjectPtr holds it.
    MakeWeak();
  }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override {
    return "SocketAddressBlockListWrap";
  }
  size_t SelfSize() const override { return sizeof(*this); }

  // A clone shares the list (it has its own lock): rules added later on
  // either side apply to both.
  TransferMode GetTransferMode() const override { return TransferMode::kCloneable; }
  // Copies just the shared_ptr, so the message keeps the list alive even if this wrap is collected
  // before delivery.
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override {
    return std::make_unique<TransferData>(list_);
  }

  class TransferData final : public worker::TransferData {
   public:
    explicit TransferData(std::shared_ptr<SocketAddressBlockList> list)
        : list_(std::move(list)) {}

    // Builds a new script object around the list carried by the message. Being a copy of the
    // pointer, list_ stays set in this object.
    BaseObjectPtr<BaseObject> Deserialize(Environment* env, Local<Context> context,
                                          std::unique_ptr<worker::TransferData> self) override {
      // Objects are revived only in the environment's own context; with another target this throws
      // and returns a null pointer.
      if (context != env->context()) {
        THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
        return {};
      }
      Local<Object> object;
      // Instantiating the template does not run New, so no second list is made; the wrap is
      // attached by hand below.
      if (!GetConstructorTemplate(env)->InstanceTemplate()->NewInstance(context).ToLocal(&object))
        return {};
      return BaseObjectPtr<BaseObject>(MakeBaseObject<SocketAddressBlockListWrap>(env, object, list_));
    }

   private:
    std::shared_ptr<SocketAddressBlockList> list_;
  };

 private:
  // A wrong type trips the CHECK instead of throwing an exception, so the script layer has to
  // validate its arguments first. The result can still be null when the object has no native part,
  // which is why callers test it.
  static SocketAddressBase* AddressArg(Environment* env, Local<Value> value) {
    CHECK(SocketAddressBase::HasInstance(env, value));
    return BaseObject::FromJSObject<SocketAddressBase>(value.As<Object>());
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    if (!args.IsConstructCall()) {
      THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                        "Cannot call constructor without `new`");
      return;
    }
    Environment* env = Environment::GetCurrent(args);
    // The pointer is not kept: the constructor makes the object weak, and collecting the script
    // object deletes it.
    new SocketAddressBlockListWrap(
        env, args.This(), std::make_shared<SocketAddressBlockList>());
  }

  // Script gets true, or undefined when the receiver or the address has no native part.
  static void AddAddress(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    auto* wrap = BaseObject::FromJSObject<SocketAddressBlockListWrap>(args.This());
    SocketAddressBase* addr = AddressArg(env, args[0]);
    if (wrap == nullptr || addr == nullptr) return;
    wrap->list_->AddSocketAddress(addr->address());
    args.GetReturnValue().Set(true);
  }

  static void AddRange(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    auto* wrap = BaseObject::FromJSObject<SocketAddressBlockListWrap>(args.This());
    SocketAddressBase* start = AddressArg(env, args[0]);
    SocketAddressBase* end = AddressArg(env, args[1]);
    if (wrap == nullptr || start == nullptr || end == nullptr) return;
    // Equal bounds pass and form a range of one address. A start above the end adds nothing and
    // gives script false.
    if (start->address()->compare(*end->address()) ==
        SocketAddress::CompareResult::kGreaterThan) {
      return args.GetReturnValue().Set(false);
    }
    wrap->list_->AddSocketAddressRange(start->address(), end->address());
    args.GetReturnValue().Set(true);
  }

  static void AddSubnet(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    auto* wrap = BaseObject::FromJSObject<SocketAddressBlockListWrap>(args.This());
    SocketAddressBase* network = AddressArg(env, args[0]);
    // Must come before the cast below, which is valid only for a value that really is an int32.
    CHECK(args[1]->IsInt32());
    if (wrap == nullptr || network == nullptr) return;
    int prefix = args[1].As<Int32>()->Value();
    int family = network->address()->family();
    // Each line reads as "if this family, then this limit": a prefix of 64 passes for IPv6 and
    // fails for IPv4. Zero is accepted.
    CHECK(!(family == AF_INET) || prefix <= 32);
    CHECK(!(family == AF_INET6) || prefix <= 128);
    CHECK_GE(prefix, 0);
    wrap->list_->AddSocketAddressMask(network->address(), prefix);
    args.GetReturnValue().Set(true);
  }

  // Gives script true when the address is denied by this list or one of its parents.
  static void Check(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    auto* wrap = BaseObject::FromJSObject<SocketAddressBlockListWrap>(args.This());
    SocketAddressBase* addr = AddressArg(env, args[0]);
    if (wrap == nullptr || addr == nullptr) return;
    args.GetReturnValue().Set(wrap->list_->Apply(*addr->address()));
  }

  // If ListRules comes back empty, no return value is set.
  static void GetRules(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    auto* wrap = BaseObject::FromJSObject<SocketAddressBlockListWrap>(args.This());
    if (wrap == nullptr) return;
    Local<Array> rules;
    if (wrap->list_->ListRules(env).ToLocal(&rules))
      args.GetReturnValue().Set(rules);
  }

  // Used without a null test by the methods above, so the constructor must be given a real list.
  std::shared_ptr<SocketAddressBlockList> list_;
};

VORN_BINDING_CONTEXT_AWARE_INTERNAL(block_list,
                                    SocketAddressBlockListWrap::Initialize)

}  // namespace vorn

// Messages addressed to a thread by its id. A thread that wants them opens
// an inbox: a message port whose group is listed here under the thread's
// id. A sender serializes the value, joins that group for one dispatch and
// leaves it again. Senders take turns, so the group never has more than the
// inbox and one sender and transferred objects can travel.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "env-inl.h"
#include "util.h"
#include "vorn_messaging.h"
#include "vorn_worker.h"

namespace vorn {
namespace worker {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Value;

namespace {

struct Inbox {
  // Named, so that a sender leaving does not close the inbox as the last
  // member of a pair; it is never listed among the broadcast channels.
  std::shared_ptr<SiblingGroup> group =
      std::make_shared<SiblingGroup>("thread inbox");
  std::mutex send_mutex;
};

struct InboxRegistry {
  std::mutex mutex;
  std::unordered_map<uint64_t, std::shared_ptr<Inbox>> inboxes;
};

InboxRegistry& Registry() {
  // Never destroyed: threads may still close inboxes while the process ends.
  static InboxRegistry* registry = new InboxRegistry();
  return *registry;
}

struct InboxEntry {
  uint64_t thread_id;
  std::weak_ptr<Inbox> inbox;
};

void RemoveInbox(void* arg) {
  std::unique_ptr<InboxEntry> entry(static_cast<InboxEntry*>(arg));
  InboxRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.inboxes.find(entry->thread_id);
  std::shared_ptr<Inbox> inbox = entry->inbox.lock();
  if (it != registry.inboxes.end() && it->second == inbox)
    registry.inboxes.erase(it);
}

}  // namespace

// openThreadInbox(): this thread's inbox port, listed under its thread id
// until the environment ends.
void OpenThreadInbox(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  auto inbox = std::make_shared<Inbox>();
  MessagePort* port =
      MessagePort::New(env, env->context(), nullptr, inbox->group);
  if (port == nullptr) return;
  uint64_t thread_id = env->thread_id();
  {
    InboxRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.inboxes[thread_id] = inbox;
  }
  env->AddCleanupHook(RemoveInbox, new InboxEntry{thread_id, inbox});
  args.GetReturnValue().Set(port->object());
}

// postMessageToThread(threadId, value, transferList): true when the message
// reached the inbox of that thread, false when it has none. Nothing is
// serialized, so nothing is detached, for a thread without an inbox.
void PostMessageToThread(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Local<Context> context = env->context();
  CHECK(args[0]->IsNumber());
  CHECK(args[2]->IsArray());
  uint64_t thread_id =
      static_cast<uint64_t>(args[0].As<v8::Number>()->Value());
  std::shared_ptr<Inbox> inbox;
  {
    InboxRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.inboxes.find(thread_id);
    if (it != registry.inboxes.end()) inbox = it->second;
  }
  if (!inbox) return args.GetReturnValue().Set(false);

  std::vector<Local<Value>> transfer_list;
  if (!GetTransferList(env, context, args[2], &transfer_list)) return;
  auto message = std::make_shared<Message>();
  if (message->Serialize(env, context, args[1], transfer_list, Local<v8::Object>())
          .IsNothing()) {
    return;
  }

  std::lock_guard<std::mutex> lock(inbox->send_mutex);
  MessagePortData sender(nullptr);
  inbox->group->Entangle(&sender);
  std::string error;
  // Just(false): the inbox closed meanwhile; what the message carried goes
  // with it, and the sender learns so from its reply port closing.
  v8::Maybe<bool> delivered = sender.Dispatch(message, &error);
  sender.Disentangle();
  args.GetReturnValue().Set(delivered.FromMaybe(false));
}

}  // namespace worker
}  // namespace vorn

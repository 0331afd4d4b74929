// Message ports: the queue half shared between threads (MessagePortData),
// the groups that route a posted message (SiblingGroup), and the handle
// half that wakes on its own loop and hands messages to script.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_map>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn.h"
#include "vorn_contextify_context.h"
#include "vorn_errors.h"
#include "vorn_messaging.h"
#include "vorn_process_events.h"

namespace vorn {
namespace worker {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Value;

// --- MessagePortData ---------------------------------------------------------

MessagePortData::MessagePortData(MessagePort* owner) : owner_(owner) {}

// The owning port must have let go through MessagePort::Detach() first, otherwise the CHECK
// aborts. Disentangle() does nothing when the data has already left its group; otherwise leaving
// here is what tells the other end of a pair that this end is gone.
MessagePortData::~MessagePortData() {
  CHECK_EQ(owner_, nullptr);
  Disentangle();
}

// Callable from the thread of whichever port sends. With no owner, as while a port is being
// transferred, the message just waits; MessagePort::New() wakes the adopting port so that it is
// read later.
void MessagePortData::AddToIncomingQueue(std::shared_ptr<Message> message) {
  std::lock_guard<std::mutex> lock(mutex_);
  incoming_messages_.push_back(std::move(message));
  // Under the mutex: the owner cannot go away meanwhile.
  if (owner_ != nullptr) owner_->TriggerAsync();
}

// Nothing means the message was refused, with the reason put in `error` when the caller passed
// one. Just(false) means that no other member was there to receive it.
Maybe<bool> MessagePortData::Dispatch(std::shared_ptr<Message> message, std::string* error) {
  if (!group_) {
    if (error != nullptr) *error = "MessagePortData is not entangled.";
    return Nothing<bool>();
  }
  return group_->Dispatch(this, std::move(message), error);
}

// Makes a pair: a fresh unnamed group with two members. Neither may already belong to a group,
// which SiblingGroup::Entangle() enforces with a CHECK.
void MessagePortData::Entangle(MessagePortData* a, MessagePortData* b) {
  auto group = std::make_shared<SiblingGroup>();
  group->Entangle({a, b});
}

void MessagePortData::Disentangle() {
  if (group_) {
    // A copy, because the group resets group_ while it removes this member, and that could
    // otherwise drop the last reference in the middle of the call.
    std::shared_ptr<SiblingGroup> group = group_;
    group->Disentangle(this);
  }
}

// Runs on the receiving side: takes the data back under its concrete type and wraps it in a new
// port of `env`. If New() fails, the data is destroyed with it and so leaves its group. The result
// is then an empty pointer.
BaseObjectPtr<BaseObject> MessagePortData::Deserialize(Environment* env, Local<Context> context,
                                                       std::unique_ptr<TransferData> self) {
  std::unique_ptr<MessagePortData> data(static_cast<MessagePortData*>(self.release()));
  MessagePort* port = MessagePort::New(env, context, std::move(data));
  return BaseObjectPtr<BaseObject>(port);
}

// --- SiblingGroup ------------------------------------------------------------

namespace {

// Named groups by name, weakly: a group lives while a member refers to it.
struct GroupRegistry {
  // Guards `groups`; both lookup in Get() and removal in ~SiblingGroup() take it.
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<SiblingGroup>> groups;
};

GroupRegistry& Registry() {
  // Never destroyed: groups may still die while the process exits.
  static GroupRegistry* registry = new GroupRegistry();
  return *registry;
}

}  // namespace

// Returns the live group of that name or registers a new one. An expired entry may still be found
// here: the last reference to the old group is gone, but its destructor is waiting for the
// registry mutex. lock() then yields null and the entry is overwritten. When the old destructor
// gets its turn it finds an entry that is not expired and leaves it alone.
std::shared_ptr<SiblingGroup> SiblingGroup::Get(const std::string& name) {
  GroupRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::shared_ptr<SiblingGroup> group = registry.groups[name].lock();
  if (!group) {
    group = std::make_shared<SiblingGroup>(name);
    registry.groups[name] = group;
  }
  return group;
}

SiblingGroup::SiblingGroup(std::string name) : name_(std::move(name)) {}

SiblingGroup::~SiblingGroup() {
  // Unnamed groups, such as the pairs made by MessagePortData::Entangle(), were never put in the
  // registry.
  if (name_.empty()) return;
  GroupRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.groups.find(name_);
  // A newer group of the same name keeps its entry.
  if (it != registry.groups.end() && it->second.expired()) registry.groups.erase(it);
}

void SiblingGroup::Entangle(MessagePortData* data) { Entangle({data}); }

// Adds the members under the exclusive lock, so no Dispatch() sees half a pair. The group must
// already be owned by a shared_ptr, since each member stores shared_from_this(); those references
// are what keep the group alive.
void SiblingGroup::Entangle(std::initializer_list<MessagePortData*> list) {
  std::unique_lock<std::shared_mutex> lock(group_mutex_);
  for (MessagePortData* data : list) {
    CHECK(!data->group_);
    ports_.insert(data);
    data->group_ = shared_from_this();
  }
}

// Removes one member and sends out the close messages. The lock order in this class is
// group_mutex_ first and then a member's own mutex_, which AddToIncomingQueue() takes; code that
// holds a member's mutex_ must not call into the group.
void SiblingGroup::Disentangle(MessagePortData* data) {
  // Resetting data->group_ below may drop the member's reference while group_mutex_ is held; this
  // one keeps the mutex alive until the method is done.
  std::shared_ptr<SiblingGroup> self = shared_from_this();
  {
    std::unique_lock<std::shared_mutex> lock(group_mutex_);
    ports_.erase(data);
    data->group_.reset();
  }
  // A Message with nothing serialized into it acts as the close signal, which ReceiveMessage()
  // answers by closing the port. It goes to the back of the queue, behind messages already
  // waiting. Data whose owner has detached merely keeps it.
  data->AddToIncomingQueue(std::make_shared<Message>());
  // The other end of a pair has nobody left to talk to.
  if (name_.empty()) {
    // Holding the lock keeps the remaining member valid: to leave the group, and so before it can
    // be destroyed, it needs the exclusive lock.
    std::shared_lock<std::shared_mutex> lock(group_mutex_);
    if (ports_.size() == 1) (*ports_.begin())->AddToIncomingQueue(std::make_shared<Message>());
  }
}

size_t SiblingGroup::size() {
  std::shared_lock<std::shared_mutex> lock(group_mutex_);
  return ports_.size();
}

// Puts the message in the queue of each member but the source. The shared lock lets several
// members post at the same time while none can join or leave, so the raw pointers in ports_ stay
// valid throughout the loop.
Maybe<bool> SiblingGroup::Dispatch(MessagePortData* source, std::shared_ptr<Message> message,
                                   std::string* error) {
  std::shared_lock<std::shared_mutex> lock(group_mutex_);
  if (ports_.find(source) == ports_.end()) {
    if (error != nullptr) *error = "Source MessagePort is not entangled with this group.";
    return Nothing<bool>();
  }
  // The source is alone, for instance after the other end of a pair closed: not an error, but
  // nothing is delivered and postMessage() returns false to script.
  if (ports_.size() < 2) return Just(false);
  // Transferred things can arrive at one place only.
  if (ports_.size() > 2 && (message->has_transferables() || message->has_transferred_buffers())) {
    if (error != nullptr) *error = "Transferables cannot be used with multiple destinations.";
    return Nothing<bool>();
  }
  for (MessagePortData* port : ports_) {
    if (port == source) continue;
    // A port travelling inside the message cannot also be its receiver. The channel is lost, but
    // the post counts as done: Just(true) together with a filled `error` makes
    // MessagePort::PostMessage() emit a warning instead of failing. Messages with transferables
    // have passed the size check above, so at most one target exists here and none was served
    // before it.
    if (message->Carries(port)) {
      if (error != nullptr)
        *error = "The target port was posted to itself, and the communication channel was lost";
      return Just(true);
    }
    // All receivers share the same Message object; it is not copied per port.
    port->AddToIncomingQueue(message);
  }
  return Just(true);
}

// --- MessagePort -------------------------------------------------------------

MessagePort::MessagePort(Environment* env, Local<Context> context, Local<Object> wrap)
    : HandleWrap(env, wrap, reinterpret_cast<uv_handle_t*>(&wakeup_),
                 AsyncWrap::PROVIDER_MESSAGEPORT),
      data_(new MessagePortData(this)) {
  // handle->data holds a HandleWrap pointer, so the callbacks cast back through HandleWrap before
  // going down to MessagePort. Casting the void pointer straight to MessagePort would be wrong if
  // the two addresses differed.
  auto on_wakeup = [](uv_poll_t* handle, int status, int events) {
    auto* port = static_cast<MessagePort*>(static_cast<HandleWrap*>(handle->data));
    uint64_t count;
    // Reset the counter first: a wake-up sent from here on runs us again.
    while (read(port->wakeup_fd_, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
    port->OnMessage(MessageProcessingMode::kNormal);
  };
  auto on_async = [](uv_async_t* handle) {
    auto* port = static_cast<MessagePort*>(static_cast<HandleWrap*>(handle->data));
    port->OnMessage(MessageProcessingMode::kNormal);
  };
  // Wake-ups normally go through an eventfd polled by the loop. If the descriptor or the poll
  // handle cannot be had, a uv_async_t in the same storage takes over. From then on wakeup_fd_
  // tells which of the two is in use: -1 means the async handle, and TriggerAsync() and the
  // destructor depend on that.
  wakeup_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeup_fd_ >= 0 &&
      uv_poll_init(env->event_loop(), &wakeup_.poll, wakeup_fd_) == 0) {
    CHECK_EQ(uv_poll_start(&wakeup_.poll, UV_READABLE, on_wakeup), 0);
    wakeup_.poll.data = static_cast<HandleWrap*>(this);
  } else {
    if (wakeup_fd_ >= 0) close(wakeup_fd_);
    wakeup_fd_ = -1;
    CHECK_EQ(uv_async_init(env->event_loop(), &wakeup_.async, on_async), 0);
    wakeup_.async.data = static_cast<HandleWrap*>(this);
  }

  Isolate* isolate = env->isolate();
  Local<Value> oninit;
  // From here on script can run and fail. Each failure closes the port and leaves the constructor
  // early; New() notices that the state is no longer kInitialized and returns null instead of a
  // half-built port.
  if (!wrap->Get(context, env->isolate_data()->oninit_symbol()).ToLocal(&oninit)) {
    Close();
    return;
  }
  if (oninit->IsFunction() && oninit.As<Function>()->Call(context, wrap, 0, nullptr).IsEmpty()) {
    Close();
    return;
  }
  Local<Object> exports;
  Local<Value> emit;
  if (!GetPerContextExports(context, env->isolate_data()).ToLocal(&exports) ||
      !exports->Get(context, FIXED_ONE_BYTE_STRING(isolate, "emitMessage")).ToLocal(&emit)) {
    Close();
    return;
  }
  CHECK(emit->IsFunction());
  // Taken from the exports of the port's own context, so messages are emitted by the functions of
  // the context the port lives in.
  emit_message_fn_.Reset(isolate, emit.As<Function>());
}

// Detach() hands back the queue half and the discarded result is destroyed at once, which also
// takes it out of its group. When OnClose() has run, data_ is already null.
MessagePort::~MessagePort() {
  if (data_) Detach();
  emit_message_fn_.Reset();
  // The poll handle is closed by now, and nobody signals a closed port.
  if (wakeup_fd_ >= 0) close(wakeup_fd_);
}

// Built once per IsolateData and then reused. IsInstance() relies on that, because HasInstance()
// recognises objects made from this very template and not from an equal one.
Local<FunctionTemplate> MessagePort::GetConstructorTemplate(IsolateData* isolate_data) {
  Local<FunctionTemplate> tmpl = isolate_data->message_port_constructor_template();
  if (!tmpl.IsEmpty()) return tmpl;
  Isolate* isolate = isolate_data->isolate();
  tmpl = NewFunctionTemplate(isolate, MessagePort::New);
  tmpl->SetClassName(isolate_data->message_port_constructor_string());
  tmpl->InstanceTemplate()->SetInternalFieldCount(MessagePort::kInternalFieldCount);
  tmpl->Inherit(HandleWrap::GetConstructorTemplate(isolate_data));
  SetProtoMethod(isolate, tmpl, "postMessage", MessagePort::PostMessage);
  SetProtoMethod(isolate, tmpl, "start", MessagePort::Start);
  isolate_data->set_message_port_constructor_template(tmpl);
  return tmpl;
}

bool MessagePort::IsInstance(Environment* env, Local<Value> value) {
  return value->IsObject() && GetConstructorTemplate(env->isolate_data())->HasInstance(value);
}

// Creates a port that adopts existing data, joins a group, or does neither; giving both aborts.
// Null means failure, and adopted data is then destroyed, which lets the other end of its channel
// see a close.
MessagePort* MessagePort::New(Environment* env, Local<Context> context,
                              std::unique_ptr<MessagePortData> data,
                              std::shared_ptr<SiblingGroup> sibling_group) {
  CHECK(!(data && sibling_group));
  Context::Scope context_scope(context);
  Local<FunctionTemplate> ctor = GetConstructorTemplate(env->isolate_data());
  Local<Function> fn;
  Local<Object> instance;
  if (!ctor->GetFunction(context).ToLocal(&fn) ||
      !ctor->InstanceTemplate()->NewInstance(context).ToLocal(&instance))
    return nullptr;
  MessagePort* port = new MessagePort(env, context, instance);
  if (port->state() != kInitialized) return nullptr;

  if (data) {
    // Drops the empty data the constructor made. Detach() clears its owner first, as
    // ~MessagePortData() requires.
    port->Detach();
    port->data_ = std::move(data);
    std::lock_guard<std::mutex> lock(port->data_->mutex_);
    port->data_->owner_ = port;
    // Messages may already wait in the adopted queue.
    port->TriggerAsync();
  } else if (sibling_group) {
    sibling_group->Entangle(port->data_.get());
  }
  return port;
}

void MessagePort::Entangle(MessagePort* a, MessagePort* b) { Entangle(a, b->data_.get()); }

void MessagePort::Entangle(MessagePort* a, MessagePortData* b) {
  MessagePortData::Entangle(a->data_.get(), b);
}

// Parts the queue half from the handle. Clearing owner_ under the mutex means a sender on another
// thread either finishes its wake-up before this or finds no owner and merely queues. Afterwards
// data_ is null, so callers that use it must test it. The group membership stays with the data.
std::unique_ptr<MessagePortData> MessagePort::Detach() {
  CHECK(data_);
  std::lock_guard<std::mutex> lock(data_->mutex_);
  data_->owner_ = nullptr;
  return std::move(data_);
}

std::unique_ptr<TransferData> MessagePort::TransferForMessaging() {
  // Closing first makes TriggerAsync() ignore senders, and Detach() then takes the data before
  // OnClose() runs. OnClose() therefore finds nothing to disentangle, and the channel survives the
  // move with its unread messages.
  Close();
  return Detach();
}

BaseObject::TransferMode MessagePort::GetTransferMode() const {
  return IsDetached() ? TransferMode::kDisallowCloneAndTransfer : TransferMode::kTransferable;
}

bool MessagePort::IsDetached() const { return !data_ || state() != kInitialized; }

// Must not be called with the data's mutex_ held, since it takes that mutex itself.
void MessagePort::Close(Local<Value> close_callback) {
  if (data_) {
    // A sender signals the handle under this mutex; it must not see it
    // half closed.
    std::lock_guard<std::mutex> lock(data_->mutex_);
    HandleWrap::Close(close_callback);
  } else {
    HandleWrap::Close(close_callback);
  }
}

void MessagePort::OnClose() {
  if (data_) {
    // Detaching first leaves the data without an owner, so the close message that Disentangle()
    // queues on this side does not try to wake a closed handle.
    std::unique_ptr<MessagePortData> data = Detach();
    data->Disentangle();
  }
}

// Senders on other threads come here through AddToIncomingQueue() with the data's mutex_ held,
// which is what keeps the port and its handle from closing under them. The owner's own thread may
// call it without the mutex.
void MessagePort::TriggerAsync() {
  if (state() != kInitialized) return;
  if (wakeup_fd_ < 0) {
    CHECK_EQ(uv_async_send(&wakeup_.async), 0);
    return;
  }
  uint64_t one = 1;
  // Repeats only when a signal interrupted the write. Any other failure ends the loop; a counter
  // too full to add to is already readable, so the wake-up is not lost.
  while (write(wakeup_fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

void MessagePort::Start() {
  receiving_messages_ = true;
  if (!data_) return;
  // Messages that came before the start already used up their wake-ups, as OnMessage() left them
  // in the queue. A new one is needed or they would wait for the next post.
  std::lock_guard<std::mutex> lock(data_->mutex_);
  if (!data_->incoming_messages_.empty()) TriggerAsync();
}

void MessagePort::Stop() { receiving_messages_ = false; }

// Takes at most one message. There are three outcomes: a value, the no_message symbol when there
// is nothing to hand out, or an empty result when reviving failed or script may no longer run.
// Dereferences data_, so callers check it first.
MaybeLocal<Value> MessagePort::ReceiveMessage(Local<Context> context, MessageProcessingMode mode,
                                              Local<Value>* port_list) {
  Local<Value> no_message = env()->isolate_data()->no_message_symbol();
  std::shared_ptr<Message> received;
  {
    std::lock_guard<std::mutex> lock(data_->mutex_);
    if (data_->incoming_messages_.empty()) return no_message;
    const std::shared_ptr<Message>& front = data_->incoming_messages_.front();
    // A stopped port holds back ordinary messages but still honours a close message at the front.
    // One queued behind ordinary messages has to wait for them.
    if (mode != MessageProcessingMode::kForceRead && !receiving_messages_ &&
        !front->IsCloseMessage())
      return no_message;
    // Copied before pop_front(), which destroys the element `front` refers to.
    received = front;
    data_->incoming_messages_.pop_front();
  }
  // Handled after the mutex is released, because Close() locks it again. Deserialize() below stays
  // outside it too, so that senders are not held up while the value is rebuilt.
  if (received->IsCloseMessage()) {
    Close();
    return no_message;
  }
  if (!env()->can_call_into_js()) return {};
  return received->Deserialize(env(), context, port_list);
}

void MessagePort::OnMessage(MessageProcessingMode mode) {
  if (!data_ || state() != kInitialized) return;
  Environment* env = this->env();
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Local<Context> context;
  if (!object()->GetCreationContext().ToLocal(&context)) return;

  // Bounds one normal pass so that a busy sender cannot hold the loop for ever. With 5 messages
  // waiting the limit is 1000, with 2500 it is 2500; once it is used up the port wakes itself and
  // returns. A forced read gets the largest size_t and is in effect unbounded.
  size_t limit = std::numeric_limits<size_t>::max();
  if (mode == MessageProcessingMode::kNormal) {
    std::lock_guard<std::mutex> lock(data_->mutex_);
    limit = std::max<size_t>(1000, data_->incoming_messages_.size());
  }

  // Tested again on every turn, since the callback run for the previous message may have closed,
  // transferred or moved this port.
  while (data_ && state() == kInitialized) {
    if (limit-- == 0) {
      TriggerAsync();
      return;
    }
    HandleScope loop_scope(isolate);
    Context::Scope context_scope(context);
    Local<Value> ports = v8::Undefined(isolate);
    Local<Value> payload;
    Local<Value> error;
    bool received;
    {
      // The scope ends before any callback is made, so it catches failures of deserializing and
      // not what a message listener throws.
      v8::TryCatch try_catch(isolate);
      received = ReceiveMessage(context, mode, &ports).ToLocal(&payload);
      if (!received && try_catch.HasCaught() && !try_catch.HasTerminated())
        error = try_catch.Exception();
      // A message that failed to revive without saying why is still
      // reported, never dropped in silence.
      if (!received && !try_catch.HasCaught() && env->can_call_into_js() && data_)
        error = v8::Exception::Error(
            FIXED_ONE_BYTE_STRING(isolate, "Unable to deserialize cloned data."));
    }
    if (!received) {
      // One bad message is reported as a messageerror and does not stop the port: the pass ends
      // here and the next wake-up goes on with the rest.
      if (!error.IsEmpty() && env->can_call_into_js()) {
        Local<Value> argv[] = {error, v8::Undefined(isolate),
                               env->isolate_data()->messageerror_string()};
        static_cast<void>(MakeCallback(emit_message_fn_.Get(isolate), 3, argv));
      }
      if (data_ && state() == kInitialized) TriggerAsync();
      return;
    }
    if (payload == env->isolate_data()->no_message_symbol()) return;
    // Nothing can run any more: drop what is left.
    if (!env->can_call_into_js()) continue;
    Local<Value> argv[] = {payload, ports, env->isolate_data()->message_string()};
    // An empty result means the callback did not complete, for example because it threw. The pass
    // stops and leaves the remaining messages to a later wake-up.
    if (MakeCallback(emit_message_fn_.Get(isolate), 3, argv).IsEmpty()) {
      if (data_ && state() == kInitialized) TriggerAsync();
      return;
    }
  }
}

Maybe<bool> MessagePort::PostMessage(Environment* env, Local<Context> context,
                                     Local<Value> value,
                                     const std::vector<Local<Value>>& transfer) {
  // A message that cannot be delivered is refused before anything in the
  // transfer list is handed over and lost.
  if (data_ && !transfer.empty()) {
    const char* refusal = nullptr;
    // These tests repeat what Dispatch() decides, because serializing already takes the
    // transferables away from the sender. Other members can still join or leave in between, so
    // Dispatch() keeps its own checks.
    if (!data_->group_)
      refusal = "MessagePortData is not entangled.";
    else if (data_->group_->size() > 2)
      refusal = "Transferables cannot be used with multiple destinations.";
    if (refusal != nullptr) {
      ThrowDataCloneException(context, OneByteString(env->isolate(), refusal));
      return Nothing<bool>();
    }
  }
  auto message = std::make_shared<Message>();
  Maybe<bool> serialized = message->Serialize(env, context, value, transfer, object());
  // Serializing can run script, such as getters on the value, and that may detach this port.
  // Nothing is sent then, and the result is that of the serialization alone.
  if (!data_ || serialized.IsNothing()) return serialized;
  std::string error;
  Maybe<bool> result = data_ ? data_->Dispatch(message, &error) : Just(false);
  if (result.IsNothing()) return result;
  if (!error.empty()) static_cast<void>(ProcessEmitWarningGeneric(env, error));
  return result;
}

// --- script entries -----------------------------------------------------------

namespace {

// Adds one transfer-list entry; false once the list cannot be valid (a
// value that is no object, or one listed twice). Reading stops there: the
// serializer refuses that entry with its own error, and a list whose length
// claims billions of entries is never read, let alone stored, in full.
bool AddTransferEntry(std::vector<Local<Value>>* out, Local<Value> entry) {
  // Handles are compared by identity, so for the list [a, b, a] the third entry is stored and
  // false returned: the serializer still gets to see the duplicate.
  bool valid = entry->IsObject() &&
               std::find(out->begin(), out->end(), entry) == out->end();
  out->push_back(entry);
  return valid;
}

// Collects the values of an iterable: false when it is none, nothing when
// reading it threw.
Maybe<bool> ReadIterable(Environment* env, Local<Context> context, Local<Value> value,
                         std::vector<Local<Value>>* out) {
  Isolate* isolate = env->isolate();
  if (!value->IsObject()) return Just(false);
  if (value->IsArray()) {
    Local<v8::Array> array = value.As<v8::Array>();
    // The length is read once. An index that is a hole, or that a getter removed meanwhile, reads
    // as undefined, which is no object and so ends the loop.
    uint32_t length = array->Length();
    for (uint32_t i = 0; i < length; ++i) {
      Local<Value> entry;
      if (!array->Get(context, i).ToLocal(&entry)) return Nothing<bool>();
      if (!AddTransferEntry(out, entry)) break;
    }
    return Just(true);
  }
  Local<Value> method;
  if (!value.As<Object>()->Get(context, v8::Symbol::GetIterator(isolate)).ToLocal(&method))
    return Nothing<bool>();
  if (!method->IsFunction()) return Just(false);
  Local<Value> iterator;
  if (!method.As<Function>()->Call(context, value, 0, nullptr).ToLocal(&iterator))
    return Nothing<bool>();
  if (!iterator->IsObject()) return Just(false);
  Local<Value> next;
  if (!iterator.As<Object>()->Get(context, env->isolate_data()->next_string()).ToLocal(&next))
    return Nothing<bool>();
  if (!next->IsFunction()) return Just(false);
  // Gathered apart from `out` and added at the end. An iterator that turns out to be malformed
  // halfway gives false with `out` untouched, and GetTransferList() can go on to read the same
  // object's transfer property into it.
  std::vector<Local<Value>> entries;
  while (env->can_call_into_js()) {
    Local<Value> result;
    if (!next.As<Function>()->Call(context, iterator, 0, nullptr).ToLocal(&result))
      return Nothing<bool>();
    if (!result->IsObject()) return Just(false);
    Local<Value> done;
    if (!result.As<Object>()->Get(context, env->isolate_data()->done_string()).ToLocal(&done))
      return Nothing<bool>();
    if (done->BooleanValue(isolate)) break;
    Local<Value> entry;
    if (!result.As<Object>()->Get(context, env->isolate_data()->value_string()).ToLocal(&entry))
      return Nothing<bool>();
    if (!AddTransferEntry(&entries, entry)) break;
  }
  out->insert(out->end(), entries.begin(), entries.end());
  return Just(true);
}

MessagePort* PortFromArgument(Environment* env, Local<Value> value) {
  if (!MessagePort::IsInstance(env, value)) return nullptr;
  return BaseObject::FromJSObject<MessagePort>(value);
}

}  // namespace

// Accepts either an iterable or an options object with a `transfer` property. Undefined and null
// mean an empty list. False means an exception is pending, and the caller should simply return.
bool GetTransferList(Environment* env, Local<Context> context, Local<Value> value,
                     std::vector<Local<Value>>* out) {
  if (value->IsNullOrUndefined()) return true;
  if (!value->IsObject()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Optional transferList argument must be an iterable");
    return false;
  }
  bool was_iterable;
  if (!ReadIterable(env, context, value, out).To(&was_iterable)) return false;
  if (was_iterable) return true;
  Local<Value> transfer;
  if (!value.As<Object>()->Get(context, env->isolate_data()->transfer_string()).ToLocal(&transfer))
    return false;
  // A missing property is fine, but { transfer: null } is not: ReadIterable() reports it as no
  // iterable and the error below is thrown.
  if (transfer->IsUndefined()) return true;
  if (!ReadIterable(env, context, transfer, out).To(&was_iterable)) return false;
  if (!was_iterable) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Optional options.transfer argument must be an iterable");
    return false;
  }
  return true;
}

// Script cannot construct a port. The native New() makes its objects from the instance template,
// which does not run this callback.
void MessagePort::New(const FunctionCallbackInfo<Value>& args) {
  THROW_ERR_CONSTRUCT_CALL_INVALID(Environment::GetCurrent(args));
}

void MessagePort::PostMessage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Local<Object> receiver = args.This();
  Local<Context> context;
  if (!receiver->GetCreationContext().ToLocal(&context)) return;
  if (args.Length() == 0) {
    THROW_ERR_MISSING_ARGS(env, "Not enough arguments to MessagePort.postMessage");
    return;
  }
  std::vector<Local<Value>> transfer;
  if (!GetTransferList(env, context, args[1], &transfer)) return;
  MessagePort* port = BaseObject::FromJSObject<MessagePort>(receiver);
  if (port == nullptr || port->state() != kInitialized) {
    // A closed port still reports what cannot be serialized.
    Message message;
    static_cast<void>(message.Serialize(env, context, args[0], transfer, receiver));
    return;
  }
  // Left unset when posting failed, so script then gets no boolean.
  bool result;
  if (port->PostMessage(env, context, args[0], transfer).To(&result))
    args.GetReturnValue().Set(result);
}

void MessagePort::Start(const FunctionCallbackInfo<Value>& args) {
  MessagePort* port = BaseObject::FromJSObject<MessagePort>(args.This());
  if (port == nullptr || !port->data_) return;
  port->Start();
}

void MessagePort::Stop(const FunctionCallbackInfo<Value>& args) {
  // The port comes as an argument and not as the receiver, unlike in Start(). Callers must pass an
  // object, or the process aborts.
  CHECK(args[0]->IsObject());
  MessagePort* port = BaseObject::FromJSObject<MessagePort>(args[0]);
  if (port == nullptr || !port->data_) return;
  port->Stop();
}

void MessagePort::Drain(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  MessagePort* port = PortFromArgument(env, args[0]);
  if (port == nullptr) return;
  // Empties the queue in one go, without the per-pass limit and even if the port was never
  // started.
  port->OnMessage(MessageProcessingMode::kForceRead);
}

void MessagePort::ReceiveMessage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!IsInstance(env, args[0])) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The \"port\" argument must be a MessagePort instance");
    return;
  }
  // Reads a single message synchronously, whether or not the port was started. The no_message
  // symbol stands for an empty queue, so a message whose value is undefined can be told apart from
  // it.
  MessagePort* port = BaseObject::FromJSObject<MessagePort>(args[0]);
  if (port == nullptr || !port->data_) {
    args.GetReturnValue().Set(env->isolate_data()->no_message_symbol());
    return;
  }
  Local<Context> context;
  if (!port->object()->GetCreationContext().ToLocal(&context)) return;
  Local<Value> payload;
  if (port->ReceiveMessage(context, MessageProcessingMode::kForceRead).ToLocal(&payload))
    args.GetReturnValue().Set(payload);
}

void MessagePort::MoveToContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!IsInstance(env, args[0])) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The \"port\" argument must be a MessagePort instance");
    return;
  }
  MessagePort* port = BaseObject::FromJSObject<MessagePort>(args[0]);
  if (port == nullptr || port->state() != kInitialized) {
    THROW_ERR_CLOSED_MESSAGE_PORT(env);
    return;
  }
  contextify::ContextifyContext* target = nullptr;
  if (args[1]->IsObject())
    target = contextify::ContextifyContext::ContextFromContextifiedSandbox(env, args[1].As<Object>());
  if (target == nullptr) {
    THROW_ERR_INVALID_ARG_TYPE(env, "Invalid context argument");
    return;
  }
  // Detached only after the target context has been checked, so a bad argument leaves the port
  // working. The queue and the group membership move to the new port, and New() wakes it for
  // messages that were already waiting.
  std::unique_ptr<MessagePortData> data;
  if (port->data_) data = port->Detach();
  MessagePort* moved = New(env, target->context(), std::move(data));
  if (moved != nullptr) args.GetReturnValue().Set(moved->object());
}

}  // namespace worker
}  // namespace vorn

/*
 * Remembers whether the runtime is waiting and what the front end asked to hear, and sends a
 * notification when the two meet. Wire supplies the channel and the command handlers that set the
 * front end's flags; until then Send drops events.
 */
#include "inspector/runtime_agent.h"

namespace vorn::inspector::protocol {

void RuntimeAgent::Wire(UberDispatcher* dispatcher) {
  channel_ = dispatcher->channel();
  auto domain = std::make_unique<DomainDispatcher>("VornRuntime", channel_);
  domain->AddCommand("enable", [this](Params&, DictionaryValue*) {
    enabled_ = true;
    // A wait that began while the domain was disabled sent nothing, so enabling has to report it
    // now.
    if (waiting_for_debugger_) Send("VornRuntime.waitingForDebugger");
    return DispatchResponse::Success();
  });
  domain->AddCommand("disable", [this](Params&, DictionaryValue*) {
    enabled_ = false;
    return DispatchResponse::Success();
  });
  domain->AddCommand("notifyWhenWaitingForDisconnect", [this](Params& params, DictionaryValue*) {
    bool enabled = params.GetBoolean("enabled");
    if (params.failed()) return params.Invalid();
    notify_when_waiting_for_disconnect_ = enabled;
    return DispatchResponse::Success();
  });
  dispatcher->WireBackend(std::move(domain));
}

void RuntimeAgent::Send(const char* event) {
  if (channel_ != nullptr) channel_->SendProtocolNotification(CreateNotification(event));
}

void RuntimeAgent::setWaitingForDebugger() {
  waiting_for_debugger_ = true;
  if (enabled_) Send("VornRuntime.waitingForDebugger");
}

void RuntimeAgent::unsetWaitingForDebugger() { waiting_for_debugger_ = false; }

// Independent of enabled_: a front end that set only this flag still gets the event.
bool RuntimeAgent::notifyWaitingForDisconnect() {
  if (notify_when_waiting_for_disconnect_) Send("VornRuntime.waitingForDisconnect");
  return notify_when_waiting_for_disconnect_;
}

}  // namespace vorn::inspector::protocol

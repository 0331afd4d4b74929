// poll_oneoff: one private loop per call, a timer for the nearest clock and
// one poll handle per descriptor, run until nothing is left to wait for.
#include <string.h>

#include "internal.h"

namespace {

// One subscription on a descriptor, in the order the caller listed them. PollCb fills in revents
// and error while the loop runs, or AddFdEvent does so at once when no polling is needed;
// tavrel_poll_oneoff then turns the record into an output event.
struct FdEvent {
  tavrel_fd_wrap_t* entry;
  tavrel_userdata_t userdata;
  tavrel_eventtype_t type;
  tavrel_errno_t error;
  // Points into PollState::handles. Null when the lookup failed or the descriptor counts as ready
  // without polling.
  uv_poll_t* handle;
  int is_duplicate;
  int events;
  int revents;
  int started;
};

// Lives on the stack of tavrel_poll_oneoff and is reached by the callbacks through loop.data, so
// it must stay in place until Cleanup has closed the loop.
struct PollState {
  tavrel_t* instance;
  FdEvent* fdevents;
  uv_poll_t* handles;
  uv_timer_t timer;
  uint64_t timeout;
  uint64_t deadline;  // uv_hrtime() value the nearest clock waits for
  uv_loop_t loop;
  uint32_t max_fds;
  int has_timer;
  uint32_t fdevent_count;
  uint32_t handle_count;
  // Raised when a descriptor is marked ready or its poll callback runs; a nonzero value before the
  // loop starts means there is no need to wait.
  uint32_t result;
};

// Fires once per handle. Stopping the handle keeps a descriptor that stays ready from calling back
// again, and lets uv_run return once no active handle holds the loop open.
void PollCb(uv_poll_t* handle, int status, int events) {
  auto* event = static_cast<FdEvent*>(handle->data);
  auto* state = static_cast<PollState*>(handle->loop->data);
  uv_poll_stop(handle);
  event->revents = events;
  if (status != 0) event->error = TAVREL_EIO;
  state->result++;
}

// Milliseconds, rounded up: a clock subscription never ends early.
uint64_t CeilMs(uint64_t ns) { return ns / 1000000 + (ns % 1000000 != 0); }

void TimeoutCb(uv_timer_t* timer) {
  auto* state = static_cast<PollState*>(timer->loop->data);
  // The loop's clock counts whole milliseconds, so the timer may fire up to
  // one before the deadline: wait out the rest.
  uint64_t now = uv_hrtime();
  // Once a descriptor has reported, the exact deadline no longer matters and the remaining handles
  // are simply stopped. Otherwise an early firing re-arms the timer: with 300,000 ns left, CeilMs
  // gives 1 ms.
  if (state->result == 0 && now < state->deadline) {
    uv_update_time(timer->loop);
    uv_timer_start(timer, TimeoutCb, CeilMs(state->deadline - now), 0);
    return;
  }
  for (uint32_t i = 0; i < state->handle_count; i++)
    uv_poll_stop(&state->handles[i]);
}

// Records one descriptor subscription and starts polling it if the host can. A bad descriptor
// becomes an event carrying its own error and the call goes on; other failures are returned and
// end the whole call.
tavrel_errno_t AddFdEvent(PollState* state, const tavrel_subscription_t& sub) {
  tavrel_rights_t rights;
  int events;
  if (sub.type == TAVREL_EVENTTYPE_FD_READ) {
    rights = TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_POLL_FD_READWRITE;
    events = UV_READABLE | UV_DISCONNECT;
  } else if (sub.type == TAVREL_EVENTTYPE_FD_WRITE) {
    rights = TAVREL_RIGHT_FD_WRITE | TAVREL_RIGHT_POLL_FD_READWRITE;
    events = UV_WRITABLE | UV_DISCONNECT;
  } else {
    return TAVREL_EINVAL;
  }
  FdEvent* event = &state->fdevents[state->fdevent_count];
  event->userdata = sub.userdata;
  event->type = sub.type;
  event->error = TAVREL_ESUCCESS;
  event->revents = 0;
  event->events = events;
  // A descriptor named by an earlier subscription reuses that entry instead of being looked up
  // again, because this call already holds its mutex.
  for (uint32_t i = 0; i < state->fdevent_count; i++) {
    FdEvent* other = &state->fdevents[i];
    if (other->entry != nullptr && !other->is_duplicate &&
        other->entry->id == sub.fd) {
      event->entry = other->entry;
      event->handle = other->handle;
      event->is_duplicate = 1;
      state->fdevent_count++;
      // No handle: the descriptor is always ready, for this event too.
      if (other->handle == nullptr) {
        event->revents = events & (UV_READABLE | UV_WRITABLE);
        state->result++;
      }
      return TAVREL_ESUCCESS;
    }
  }
  tavrel_fd_wrap_t* entry;
  tavrel_errno_t err =
      tavrel_fd_table_get(state->instance->fds, sub.fd, &entry, rights, 0);
  if (err == TAVREL_EBADF) {
    event->entry = nullptr;
    event->error = TAVREL_EBADF;
    state->fdevent_count++;
    return TAVREL_ESUCCESS;
  }
  if (err != TAVREL_ESUCCESS) return err;
  event->entry = entry;
  // Counted before the polling setup, so that if a later step fails Cleanup still finds the entry
  // and unlocks its mutex.
  state->fdevent_count++;
  // Regular files and directories cannot be polled by the host and are
  // always ready.
  uv_os_fd_t host_fd = entry->fd;
  if (entry->sock != nullptr &&
      uv_fileno(reinterpret_cast<uv_handle_t*>(entry->sock), &host_fd) != 0)
    host_fd = -1;
  if (entry->type == TAVREL_FILETYPE_REGULAR_FILE ||
      entry->type == TAVREL_FILETYPE_DIRECTORY || host_fd < 0) {
    // The mask drops UV_DISCONNECT, so a read subscription keeps only UV_READABLE and is not
    // reported as a hangup.
    event->revents = events & (UV_READABLE | UV_WRITABLE);
    state->result++;
    return TAVREL_ESUCCESS;
  }
  uv_poll_t* handle = &state->handles[state->handle_count];
  int r = uv_poll_init(&state->loop, handle, host_fd);
  // Nor can it wait on descriptors whose reads and writes never block
  // (a regular file or /dev/null behind a standard stream): ready too.
  if (r == UV_EPERM) {
    event->revents = events & (UV_READABLE | UV_WRITABLE);
    state->result++;
    return TAVREL_ESUCCESS;
  }
  if (r != 0) return tavrel__translate_uv_error(r);
  handle->data = event;
  event->handle = handle;
  // Counted only after uv_poll_init succeeded, since Cleanup closes every counted handle, and
  // before uv_poll_start, so a failed start still gets its handle closed.
  state->handle_count++;
  r = uv_poll_start(handle, events, PollCb);
  if (r != 0) return tavrel__translate_uv_error(r);
  return TAVREL_ESUCCESS;
}

// Unlocks each entry once, skipping duplicates that share it. The uv_close calls only take effect
// during the uv_run pass, so the handle memory must not be freed before it, and uv_loop_close
// would fail with handles still open.
void Cleanup(PollState* state) {
  if (state->has_timer)
    uv_close(reinterpret_cast<uv_handle_t*>(&state->timer), nullptr);
  for (uint32_t i = 0; i < state->fdevent_count; i++) {
    FdEvent* event = &state->fdevents[i];
    if (event->entry != nullptr && !event->is_duplicate)
      uv_mutex_unlock(&event->entry->mutex);
  }
  for (uint32_t i = 0; i < state->handle_count; i++)
    uv_close(reinterpret_cast<uv_handle_t*>(&state->handles[i]), nullptr);
  uv_run(&state->loop, UV_RUN_NOWAIT);
  tavrel__free(state->instance, state->fdevents);
  tavrel__free(state->instance, state->handles);
  uv_loop_close(&state->loop);
}

}  // namespace

tavrel_errno_t tavrel_poll_oneoff(tavrel_t* instance,
                                  const tavrel_subscription_t* in,
                                  tavrel_event_t* out,
                                  tavrel_size_t nsubscriptions,
                                  tavrel_size_t* nevents) {
  if (instance == nullptr || in == nullptr || out == nullptr ||
      nevents == nullptr || nsubscriptions == 0)
    return TAVREL_EINVAL;
  *nevents = 0;
  PollState state;
  memset(&state, 0, sizeof(state));
  state.instance = instance;
  state.max_fds = nsubscriptions;
  int r = uv_loop_init(&state.loop);
  if (r != 0) return tavrel__translate_uv_error(r);
  state.fdevents = static_cast<FdEvent*>(
      tavrel__calloc(instance, nsubscriptions, sizeof(FdEvent)));
  state.handles = static_cast<uv_poll_t*>(
      tavrel__calloc(instance, nsubscriptions, sizeof(uv_poll_t)));
  if (state.fdevents == nullptr || state.handles == nullptr) {
    tavrel__free(instance, state.fdevents);
    tavrel__free(instance, state.handles);
    uv_loop_close(&state.loop);
    return TAVREL_ENOMEM;
  }
  state.loop.data = &state;

  tavrel_errno_t err = TAVREL_ESUCCESS;
  bool has_clock = false;
  uint64_t min_timeout = 0;
  tavrel_userdata_t clock_userdata = 0;
  for (uint32_t i = 0; i < nsubscriptions && err == TAVREL_ESUCCESS; i++) {
    const tavrel_subscription_t& sub = in[i];
    if (sub.type == TAVREL_EVENTTYPE_CLOCK) {
      uint64_t timeout = sub.timeout;
      if (sub.flags == TAVREL_SUBSCRIPTION_CLOCK_ABSTIME) {
        tavrel_timestamp_t now;
        err = tavrel__clock_gettime_realtime(&now);
        if (err != TAVREL_ESUCCESS) break;
        // An absolute time already past becomes a zero wait instead of wrapping around: a timeout
        // of 5 with now at 7 gives 0, not a huge unsigned value.
        timeout = sub.timeout > now ? sub.timeout - now : 0;
      }
      // Only the nearest clock is kept, and on a tie the one listed first, because the comparison
      // is strict.
      if (!has_clock || timeout < min_timeout) {
        has_clock = true;
        min_timeout = timeout;
        clock_userdata = sub.userdata;
      }
    } else if (sub.type == TAVREL_EVENTTYPE_FD_READ ||
               sub.type == TAVREL_EVENTTYPE_FD_WRITE) {
      err = AddFdEvent(&state, sub);
    } else {
      err = TAVREL_EINVAL;
    }
  }
  if (err == TAVREL_ESUCCESS && has_clock) {
    r = uv_timer_init(&state.loop, &state.timer);
    if (r != 0) err = tavrel__translate_uv_error(r);
    else {
      state.has_timer = 1;
      state.timeout = CeilMs(min_timeout);
      uint64_t start = uv_hrtime();
      // Clamped because a very large timeout added to the current time would wrap to a small
      // deadline that already seems past.
      state.deadline = min_timeout > UINT64_MAX - start ? UINT64_MAX
                                                         : start + min_timeout;
    }
  }
  if (err == TAVREL_ESUCCESS) {
    // Descriptors that are always ready end the wait at once.
    bool ready = state.result > 0;
    if (state.has_timer && !ready) {
      // Timers count from the loop's cached time, which went stale while the subscriptions were
      // set up; without the refresh the timer would fire early.
      uv_update_time(&state.loop);
      r = uv_timer_start(&state.timer, TimeoutCb, state.timeout, 0);
      // With poll handles present the timer is unreferenced, so the loop ends when the last of
      // them stops instead of sitting out the timeout. With none, it must stay referenced or
      // uv_run would return without waiting.
      if (r != 0) err = tavrel__translate_uv_error(r);
      else if (state.handle_count > 0)
        uv_unref(reinterpret_cast<uv_handle_t*>(&state.timer));
    }
    if (ready)
      for (uint32_t i = 0; i < state.handle_count; i++)
        uv_poll_stop(&state.handles[i]);
    if (err == TAVREL_ESUCCESS) {
      r = uv_run(&state.loop, ready ? UV_RUN_NOWAIT : UV_RUN_DEFAULT);
      if (r < 0) err = tavrel__translate_uv_error(r);
    }
  }
  if (err == TAVREL_ESUCCESS) {
    if (state.result == 0) {
      memset(&out[0], 0, sizeof(out[0]));
      out[0].userdata = clock_userdata;
      out[0].type = TAVREL_EVENTTYPE_CLOCK;
      *nevents = 1;
    } else {
      for (uint32_t i = 0; i < state.fdevent_count; i++) {
        FdEvent* event = &state.fdevents[i];
        // The count moves on only for events with something to report, so a slot filled for a
        // quiet one is overwritten by the next. It never passes i, so out needs room for at most
        // nsubscriptions events.
        tavrel_event_t* slot = &out[*nevents];
        slot->userdata = event->userdata;
        slot->type = event->type;
        slot->error = event->error;
        slot->nbytes = 0;
        slot->flags = 0;
        if (event->error != TAVREL_ESUCCESS) {
          (*nevents)++;
        } else if (event->revents & UV_DISCONNECT) {
          // A hangup takes precedence over readiness: if both bits are set, a single event with
          // this flag is written.
          slot->flags = TAVREL_EVENT_FD_READWRITE_HANGUP;
          (*nevents)++;
        } else if (event->revents & (UV_READABLE | UV_WRITABLE)) {
          (*nevents)++;
        }
      }
    }
  }
  Cleanup(&state);
  return err;
}

// Data symbols that describe the runtime's own layout, so that a debugger
// holding only a core file and the symbol table can walk an environment's
// handle and request queues. The executable exports and keeps them although
// nothing here reads them (see src/CMakeLists.txt).
#include <cstddef>
#include <cstdint>

#include "base_object.h"
#include "env.h"
#include "handle_wrap.h"
#include "req_wrap.h"
#include "v8-string-chars.h"
#include "vorn_debug_symbols.h"

namespace vorn {

namespace {

// The members are private to their classes, which know nothing of this
// file. An explicit instantiation may name private members (its arguments
// are exempt from access checks); the constexpr friend it defines hands
// the offset out, so the symbols below are constant-initialised: their
// values are in the executable's data, not made by code at start-up.
template <typename Tag, size_t kOffset>
struct OffsetAccess {
  friend constexpr uintptr_t OffsetOf(Tag) { return kOffset; }
};

#define VORN_OFFSET(Tag, ...)                   \
  struct Tag {                                  \
    friend constexpr uintptr_t OffsetOf(Tag);   \
  };                                            \
  template struct OffsetAccess<Tag, __VA_ARGS__>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
VORN_OFFSET(BaseObjectPersistent, offsetof(BaseObject, persistent_handle_))
VORN_OFFSET(EnvHandleWrapQueue, offsetof(Environment, handle_wrap_queue_))
VORN_OFFSET(EnvReqWrapQueue, offsetof(Environment, req_wrap_queue_))
VORN_OFFSET(HandleQueueHead, offsetof(ListHead<HandleWrapBase>, head_))
VORN_OFFSET(ReqQueueHead, offsetof(ListHead<ReqWrapBase>, head_))
VORN_OFFSET(HandleNodePrev, offsetof(ListNode<HandleWrapBase>, prev_))
VORN_OFFSET(HandleNodeNext, offsetof(ListNode<HandleWrapBase>, next_))
VORN_OFFSET(ReqNodePrev, offsetof(ListNode<ReqWrapBase>, prev_))
VORN_OFFSET(ReqNodeNext, offsetof(ListNode<ReqWrapBase>, next_))
// A wrapper's queue link is a base, not a member: where the base's first
// member sits in the wrapper, less where it sits in the base. Every
// ReqWrap<T> puts its link at the same place (the request comes after
// both bases).
VORN_OFFSET(HandleWrapQueue, offsetof(HandleWrap, prev_) -
                                 offsetof(ListNode<HandleWrapBase>, prev_))
VORN_OFFSET(ReqWrapQueue, offsetof(ReqWrap<uv_req_t>, prev_) -
                              offsetof(ListNode<ReqWrapBase>, prev_))
#pragma GCC diagnostic pop
#undef VORN_OFFSET

}  // namespace

}  // namespace vorn

extern "C" {
int vorndbg_const_ContextEmbedderIndex__kEnvironment__int =
    vorn::ContextEmbedderIndex::kEnvironment;
int vorndbg_const_BaseObject__kInternalFieldCount__int =
    vorn::BaseObject::kInternalFieldCount;
int vorndbg_const_HandleWrap__kInternalFieldCount__int =
    vorn::HandleWrap::kInternalFieldCount;
int vorndbg_const_ReqWrap__kInternalFieldCount__int =
    vorn::ReqWrap<uv_req_t>::kInternalFieldCount;

uintptr_t vorndbg_offset_ExternalString__data__uintptr_t =
    v8::StringChars::kCharsPointerOffset;
uintptr_t vorndbg_offset_BaseObject__persistent_handle___v8_Persistent_v8_Object =
    OffsetOf(vorn::BaseObjectPersistent{});
uintptr_t vorndbg_offset_Environment__handle_wrap_queue___Environment_HandleWrapQueue =
    OffsetOf(vorn::EnvHandleWrapQueue{});
uintptr_t vorndbg_offset_Environment__req_wrap_queue___Environment_ReqWrapQueue =
    OffsetOf(vorn::EnvReqWrapQueue{});
uintptr_t vorndbg_offset_HandleWrap__handle_wrap_queue___ListNode_HandleWrap =
    OffsetOf(vorn::HandleWrapQueue{});
uintptr_t vorndbg_offset_ReqWrap__req_wrap_queue___ListNode_ReqWrapQueue =
    OffsetOf(vorn::ReqWrapQueue{});
uintptr_t vorndbg_offset_Environment_HandleWrapQueue__head___ListNode_HandleWrap =
    OffsetOf(vorn::HandleQueueHead{});
uintptr_t vorndbg_offset_Environment_ReqWrapQueue__head___ListNode_ReqWrapQueue =
    OffsetOf(vorn::ReqQueueHead{});
uintptr_t vorndbg_offset_ListNode_HandleWrap__prev___uintptr_t =
    OffsetOf(vorn::HandleNodePrev{});
uintptr_t vorndbg_offset_ListNode_HandleWrap__next___uintptr_t =
    OffsetOf(vorn::HandleNodeNext{});
uintptr_t vorndbg_offset_ListNode_ReqWrap__prev___uintptr_t =
    OffsetOf(vorn::ReqNodePrev{});
uintptr_t vorndbg_offset_ListNode_ReqWrap__next___uintptr_t =
    OffsetOf(vorn::ReqNodeNext{});
}

namespace vorn {

void GenDebugSymbols() {
  vorndbg_const_ContextEmbedderIndex__kEnvironment__int =
      ContextEmbedderIndex::kEnvironment;
  vorndbg_const_BaseObject__kInternalFieldCount__int =
      BaseObject::kInternalFieldCount;
  vorndbg_const_HandleWrap__kInternalFieldCount__int =
      HandleWrap::kInternalFieldCount;
  vorndbg_const_ReqWrap__kInternalFieldCount__int =
      ReqWrap<uv_req_t>::kInternalFieldCount;
  vorndbg_offset_ExternalString__data__uintptr_t =
      v8::StringChars::kCharsPointerOffset;
  vorndbg_offset_BaseObject__persistent_handle___v8_Persistent_v8_Object =
      OffsetOf(vorn::BaseObjectPersistent{});
  vorndbg_offset_Environment__handle_wrap_queue___Environment_HandleWrapQueue =
      OffsetOf(vorn::EnvHandleWrapQueue{});
  vorndbg_offset_Environment__req_wrap_queue___Environment_ReqWrapQueue =
      OffsetOf(vorn::EnvReqWrapQueue{});
  vorndbg_offset_HandleWrap__handle_wrap_queue___ListNode_HandleWrap =
      OffsetOf(vorn::HandleWrapQueue{});
  vorndbg_offset_ReqWrap__req_wrap_queue___ListNode_ReqWrapQueue =
      OffsetOf(vorn::ReqWrapQueue{});
  vorndbg_offset_Environment_HandleWrapQueue__head___ListNode_HandleWrap =
      OffsetOf(vorn::HandleQueueHead{});
  vorndbg_offset_Environment_ReqWrapQueue__head___ListNode_ReqWrapQueue =
      OffsetOf(vorn::ReqQueueHead{});
  vorndbg_offset_ListNode_HandleWrap__prev___uintptr_t =
      OffsetOf(vorn::HandleNodePrev{});
  vorndbg_offset_ListNode_HandleWrap__next___uintptr_t =
      OffsetOf(vorn::HandleNodeNext{});
  vorndbg_offset_ListNode_ReqWrap__prev___uintptr_t =
      OffsetOf(vorn::ReqNodePrev{});
  vorndbg_offset_ListNode_ReqWrap__next___uintptr_t =
      OffsetOf(vorn::ReqNodeNext{});
}

}  // namespace vorn

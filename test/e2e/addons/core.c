/* Probes of the add-on interface's value functions. Each probe returns what
 * the test compares with the expected table. */
#include <stdio.h>
#include <string.h>
#include <vopi.h>

/* Exports one function per probe, covering numbers, strings, errors, scopes, wraps, references,
   buffers, scripts and promises. Calls that must succeed go through CALL, which throws and returns
   NULL on failure; calls whose refusal is the point keep their status and return it as a number
   through Num. Most results are arrays with a fixed order that the test relies on. Finalizers add
   to finalized_count, which the script reads with a separate call. CALL needs a local env, and its
   do/while form lets it stand as a single statement in an unbraced if/else. */
#define CALL(x)                                              \
  do {                                                       \
    if ((x) != vopi_ok) {                                    \
      vopi_throw_error(env, "ERR_PROBE", #x " failed");      \
      return NULL;                                           \
    }                                                        \
  } while (0)

/* Carries statuses, booleans and lengths alike as script numbers, so results can be compared
   directly. */
static vopi_value Num(vopi_env env, double d) {
  vopi_value v;
  vopi_create_double(env, d, &v);
  return v;
}

/* An argument that is not a number fails its reading, and CALL turns that into a thrown error.
   ThrowThenCall also uses this function as a valid callback. */
static vopi_value Sum(vopi_env env, vopi_callback_info info) {
  size_t argc = 2;
  vopi_value argv[2];
  double a, b;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_get_value_double(env, argv[0], &a));
  CALL(vopi_get_value_double(env, argv[1], &b));
  return Num(env, a + b);
}

/* int32/uint32/int64 readings of the first argument, as an array. */
static vopi_value Ints(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1], out;
  /* Recognizable start values: if a reading is refused and leaves its output alone, the array
     shows -7 or 7 beside the failing status. */
  int32_t i32 = -7;
  uint32_t u32 = 7;
  int64_t i64 = -7;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  /* The statuses are kept instead of checked with CALL, because a refused reading is a result
     here. */
  vopi_status s1 = vopi_get_value_int32(env, argv[0], &i32);
  vopi_status s2 = vopi_get_value_uint32(env, argv[0], &u32);
  vopi_status s3 = vopi_get_value_int64(env, argv[0], &i64);
  CALL(vopi_create_array(env, &out));
  vopi_set_element(env, out, 0, Num(env, s1));
  vopi_set_element(env, out, 1, Num(env, i32));
  vopi_set_element(env, out, 2, Num(env, s2));
  vopi_set_element(env, out, 3, Num(env, u32));
  vopi_set_element(env, out, 4, Num(env, s3));
  /* int64 as a string: doubles cannot hold every value */
  {
    /* The longest value, -9223372036854775808, takes 20 characters plus the terminator. */
    char text[32];
    vopi_value str;
    snprintf(text, sizeof text, "%lld", (long long)i64);
    vopi_create_string_utf8(env, text, VOPI_AUTO_LENGTH, &str);
    vopi_set_element(env, out, 5, str);
  }
  return out;
}

/* Returns the kind as its enum number, so the order of vopi_value_kind is part of what is tested. */
static vopi_value TypeOf(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1];
  vopi_value_kind kind;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_typeof(env, argv[0], &kind));
  return Num(env, kind);
}

/* utf8 reading with the buffer size given in argument 1 (-1: no buffer):
 * [status, reported length, text written] */
static vopi_value ReadUtf8(vopi_env env, vopi_callback_info info) {
  /* The start value 12345 shows whether the call reported a length at all. */
  size_t argc = 2, len = 12345;
  vopi_value argv[2], out, text;
  double size;
  /* The size argument is passed on as the capacity, so it must not exceed these 64 bytes. */
  char buf[64];
  vopi_status s;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_get_value_double(env, argv[1], &size));
  /* With no zero byte in the buffer beforehand, strlen below can stop only at a terminator that
     the call wrote. */
  memset(buf, 'X', sizeof buf);
  /* A negative size becomes a NULL buffer with capacity 0, which asks for the length alone. */
  s = vopi_get_value_string_utf8(env, argv[0], size < 0 ? NULL : buf,
                                 size < 0 ? 0 : (size_t)size, &len);
  CALL(vopi_create_array(env, &out));
  vopi_set_element(env, out, 0, Num(env, s));
  vopi_set_element(env, out, 1, Num(env, (double)len));
  /* With size 0 there is no room for a terminator, so strlen would run over the X filling and past
     the buffer. Element 2 is then left out. */
  if (size > 0 && s == vopi_ok) {
    CALL(vopi_create_string_utf8(env, buf, strlen(buf), &text));
    vopi_set_element(env, out, 2, text);
  }
  return out;
}

/* Statuses of calls with bad arguments, in a fixed order. */
static vopi_value BadInput(vopi_env env, vopi_callback_info info) {
  vopi_value out, v, obj;
  const vopi_extended_error_info* err;
  uint32_t n = 0;
  /* The probes below fill 14 of the 16 places; more than two new ones need a larger array. */
  vopi_status s[16];
  int i = 0;
  bool b;
  CALL(vopi_create_array(env, &out));
  CALL(vopi_create_object(env, &obj));
  s[i++] = vopi_create_object(NULL, &v);                    /* 1 */
  s[i++] = vopi_create_object(env, NULL);                   /* 1 */
  s[i++] = vopi_create_string_utf8(env, NULL, 3, &v);       /* 1 */
  /* 2147483648 is one more than the largest signed 32-bit value, so the length is refused before
     the text matters. */
  s[i++] = vopi_create_string_utf8(env, "a", 2147483648u, &v); /* 1 */
  /* NULL is accepted with length 0, as there is nothing to read; the same pointer with length 3 is
     refused above. */
  s[i++] = vopi_create_string_utf8(env, NULL, 0, &v);       /* 0 */
  s[i++] = vopi_get_value_bool(env, obj, &b);               /* 7 */
  s[i++] = vopi_get_array_length(env, obj, &n);             /* 8 */
  s[i++] = vopi_get_named_property(env, obj, NULL, &v);     /* 1 */
  /* The object handle is passed off as a scope, so it cannot match one that was opened. */
  s[i++] = vopi_close_handle_scope(env, (vopi_handle_scope)obj); /* 13 */
  /* the unrecorded 13 leaves the last record as it was */
  vopi_get_last_error_info(env, &err);
  s[i++] = err->error_code;                                 /* 0 */
  s[i++] = vopi_get_value_double(env, obj, NULL);           /* 1 */
  vopi_get_last_error_info(env, &err);
  s[i++] = err->error_code;                                 /* 1 */
  /* The message text is folded into the table as 0 for a match, with 99 standing out as a
     mismatch. */
  s[i++] = strcmp(err->error_message, "Invalid argument") == 0 ? 0 : 99;
  s[i++] = vopi_get_last_error_info(env, NULL);             /* 1 */
  /* Converted after all probes are done, because Num calls the interface too and could change the
     last-error record between them. */
  for (int k = 0; k < i; k++) vopi_set_element(env, out, k, Num(env, s[k]));
  return out;
}

/* Throws through the interface, then tries to go on: the second call is
 * refused while the exception is pending. */
static vopi_value ThrowThenCall(vopi_env env, vopi_callback_info info) {
  vopi_value v;
  vopi_throw_error(env, "ERR_FROM_ADDON", "thrown by the add-on");
  /* Name and callback are valid, which leaves the pending exception as the reason for a refusal. */
  if (vopi_create_function(env, "f", VOPI_AUTO_LENGTH, Sum, NULL, &v) !=
      vopi_exception_pending)
    return NULL;
  return Num(env, 1); /* discarded: the exception wins */
}

/* Calls argv[0] with argv[1] as its one argument and returns an object describing the outcome:
   caught and pendingBefore after an exception, otherwise result, with status in both cases. */
static vopi_value CallBack(vopi_env env, vopi_callback_info info) {
  size_t argc = 2;
  vopi_value argv[2], global, result, out;
  vopi_status s;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_get_global(env, &global));
  s = vopi_call_function(env, global, argv[0], 1, &argv[1], &result);
  if (s == vopi_exception_pending) {
    vopi_value e;
    bool pending;
    /* Read before the exception is cleared, so pendingBefore comes out as 1. */
    vopi_is_exception_pending(env, &pending);
    /* Clearing has to come before the object is built: calls are refused while an exception is
       pending, and the script would see a throw instead of the returned object. */
    vopi_get_and_clear_last_exception(env, &e);
    CALL(vopi_create_object(env, &out));
    vopi_set_named_property(env, out, "caught", e);
    vopi_set_named_property(env, out, "pendingBefore", Num(env, pending));
  } else {
    CALL(vopi_create_object(env, &out));
    vopi_set_named_property(env, out, "result", result);
  }
  vopi_set_named_property(env, out, "status", Num(env, s));
  return out;
}

static vopi_value NewTarget(vopi_env env, vopi_callback_info info) {
  vopi_value target, this_arg;
  bool is_null;
  CALL(vopi_get_new_target(env, info, &target));
  CALL(vopi_get_cb_info(env, info, NULL, NULL, &this_arg, NULL));
  /* A plain call has no new target and returns the string "plain"; a call with new marks the fresh
     object instead. */
  if (target == NULL) {
    vopi_value s;
    vopi_create_string_utf8(env, "plain", VOPI_AUTO_LENGTH, &s);
    return s;
  }
  (void)is_null;
  vopi_set_named_property(env, this_arg, "constructed", Num(env, 1));
  return NULL; /* the new object */
}

/* Opens outer, then inner, and must close them in reverse. The statuses of the two forbidden
   steps, closing out of order and escaping twice, are returned next to the escaped string. */
static vopi_value Scopes(vopi_env env, vopi_callback_info info) {
  vopi_escapable_handle_scope outer;
  vopi_handle_scope inner;
  vopi_value v, escaped, again;
  vopi_status second, wrong_order;
  CALL(vopi_open_escapable_handle_scope(env, &outer));
  CALL(vopi_open_handle_scope(env, &inner));
  /* closing the outer one first is refused */
  wrong_order = vopi_close_escapable_handle_scope(env, outer);
  CALL(vopi_close_handle_scope(env, inner));
  CALL(vopi_create_string_utf8(env, "kept", VOPI_AUTO_LENGTH, &v));
  /* Lifts the string into the surrounding scope. After outer closes, escaped is still usable but v
     is not. */
  CALL(vopi_escape_handle(env, outer, v, &escaped));
  /* A scope lets one handle escape, so the status of this second attempt is recorded rather than
     checked. */
  second = vopi_escape_handle(env, outer, v, &again);
  CALL(vopi_close_escapable_handle_scope(env, outer));
  {
    /* Created after both scopes are closed, so the array belongs to the callback's own scope and
       can be returned. */
    vopi_value out;
    vopi_create_array(env, &out);
    vopi_set_element(env, out, 0, escaped);
    vopi_set_element(env, out, 1, Num(env, second));
    vopi_set_element(env, out, 2, Num(env, wrong_order));
    return out;
  }
}

/* Returns with its scope still open, which leaves the runtime to deal with it after the callback. */
static vopi_value LeaveScopeOpen(vopi_env env, vopi_callback_info info) {
  vopi_handle_scope scope;
  vopi_open_handle_scope(env, &scope);
  return NULL;
}

/* Frees nothing: the native pointer is treated as an int and raised by one. It must point to an
   int that outlives the wrapped object. */
static void DeleteNative(vorn_api_basic_env env, void* data, void* hint) {
  (void)env;
  (void)hint;
  *(int*)data += 1;
}

/* Raised through the pointer that MakeGarbage wraps. It is not reset, so repeated runs add up. */
static int finalized_count = 0;

static vopi_value WrapProbe(vopi_env env, vopi_callback_info info) {
  vopi_value obj, out;
  void* got = NULL;
  /* Static, so the address stays valid; no finalizer is given because nothing has to be freed. */
  static int native = 42;
  vopi_status again, after_remove;
  CALL(vopi_create_object(env, &obj));
  CALL(vopi_wrap(env, obj, &native, NULL, NULL, NULL));
  /* The object already has a native pointer, so this second wrap is expected to be refused. */
  again = vopi_wrap(env, obj, &native, NULL, NULL, NULL);
  CALL(vopi_unwrap(env, obj, &got));
  CALL(vopi_remove_wrap(env, obj, NULL));
  /* Reuses got, which still holds the address from the first unwrap. Element 2 is therefore 1 if
     the failed unwrap did not overwrite it. */
  after_remove = vopi_unwrap(env, obj, &got);
  CALL(vopi_create_array(env, &out));
  vopi_set_element(env, out, 0, Num(env, again));
  vopi_set_element(env, out, 1, Num(env, after_remove));
  vopi_set_element(env, out, 2, Num(env, got == &native ? 1 : 0));
  return out;
}

/* The ten objects become unreachable when the callback returns. Their finalizers run when the
   engine collects them, so the script must cause a collection before it reads the count. */
static vopi_value MakeGarbage(vopi_env env, vopi_callback_info info) {
  /* objects whose finalizers count into finalized_count */
  for (int i = 0; i < 10; i++) {
    vopi_value obj;
    CALL(vopi_create_object(env, &obj));
    /* All ten share one pointer, so a full collection raises the count by 10. */
    CALL(vopi_wrap(env, obj, &finalized_count, DeleteNative, NULL, NULL));
  }
  return NULL;
}

static vopi_value FinalizedCount(vopi_env env, vopi_callback_info info) {
  return Num(env, finalized_count);
}

static vopi_value TagProbe(vopi_env env, vopi_callback_info info) {
  /* The tags differ in the last digit of the second half alone, so a check that compared just the
     first half would take b for a. */
  static const vopi_type_tag a = {0x1234, 0x5678}, b = {0x1234, 0x5679};
  vopi_value obj, out;
  bool is_a, is_b;
  vopi_status twice;
  CALL(vopi_create_object(env, &obj));
  CALL(vopi_type_tag_object(env, obj, &a));
  /* The object already carries tag a. If this is refused as expected, is_a is true and is_b false
     below. */
  twice = vopi_type_tag_object(env, obj, &b);
  CALL(vopi_check_object_type_tag(env, obj, &a, &is_a));
  CALL(vopi_check_object_type_tag(env, obj, &b, &is_b));
  CALL(vopi_create_array(env, &out));
  vopi_set_element(env, out, 0, Num(env, twice));
  vopi_set_element(env, out, 1, Num(env, is_a));
  vopi_set_element(env, out, 2, Num(env, is_b));
  return out;
}

/* Follows the count of a reference: created at 1, then c1 is 0, c2 is 1 and c3 is 0 again. */
static vopi_value RefProbe(vopi_env env, vopi_callback_info info) {
  vopi_value obj, num, out, got;
  vopi_ref r, rn;
  uint32_t c1, c2, c3;
  vopi_status under;
  CALL(vopi_create_object(env, &obj));
  CALL(vopi_create_reference(env, obj, 1, &r));
  CALL(vopi_reference_unref(env, r, &c1));
  CALL(vopi_reference_ref(env, r, &c2));
  CALL(vopi_reference_unref(env, r, &c3));
  /* The count is already 0 and cannot go lower. The status is kept, as CALL would turn the
     expected refusal into an exception. */
  under = vopi_reference_unref(env, r, &c3);
  /* At count 0 the reference no longer keeps the object alive, but the local handle obj still
     does, so the reading succeeds. */
  CALL(vopi_get_reference_value(env, r, &got));
  CALL(vopi_delete_reference(env, r));
  num = Num(env, 5);
  /* numbers may be referenced from version 10 on; count 0 drops them */
  CALL(vopi_create_reference(env, num, 0, &rn));
  /* With count 0 nothing holds the number, so got is expected to be NULL and element 3 to be 1. */
  CALL(vopi_get_reference_value(env, rn, &got));
  CALL(vopi_create_array(env, &out));
  vopi_set_element(env, out, 0, Num(env, c1));
  vopi_set_element(env, out, 1, Num(env, c2));
  vopi_set_element(env, out, 2, Num(env, under));
  vopi_set_element(env, out, 3, Num(env, got == NULL));
  vopi_delete_reference(env, rn);
  return out;
}

static vopi_value Buffers(vopi_env env, vopi_callback_info info) {
  vopi_value ab, ta, out, buf;
  void* data;
  size_t len;
  vopi_status misaligned, too_long, f16;
  CALL(vopi_create_arraybuffer(env, 16, &data, &ab));
  memset(data, 7, 16);
  /* A 4-byte element must start at a multiple of 4, and offset 2 does not. */
  misaligned = vopi_create_typedarray(env, vopi_int32_array, 1, ab, 2, &ta);
  {
    vopi_value e;
    /* The refused view leaves an exception behind, which has to be removed or the next call would
       be refused because of it. */
    vopi_get_and_clear_last_exception(env, &e);
  }
  /* Five elements need 5 * 4 = 20 bytes, but the buffer has 16. */
  too_long = vopi_create_typedarray(env, vopi_int32_array, 5, ab, 0, &ta);
  {
    vopi_value e;
    vopi_get_and_clear_last_exception(env, &e);
  }
  /* One 2-byte element at offset 0 fits, so the status tells whether the type itself is supported. */
  f16 = vopi_create_typedarray(env, vopi_float16_array, 1, ab, 0, &ta);
  /* Three 2-byte elements from offset 2 cover bytes 2 to 7. This view replaces whatever the
     earlier attempts left in ta. */
  CALL(vopi_create_typedarray(env, vopi_uint16_array, 3, ab, 2, &ta));
  /* Reuses data and len, which from here on describe the view and not the whole array buffer. */
  CALL(vopi_get_buffer_info(env, ta, &data, &len));
  CALL(vopi_create_buffer_copy(env, 3, "abc", NULL, &buf));
  CALL(vopi_create_array(env, &out));
  vopi_set_element(env, out, 0, Num(env, misaligned));
  vopi_set_element(env, out, 1, Num(env, too_long));
  vopi_set_element(env, out, 2, Num(env, f16));
  vopi_set_element(env, out, 3, Num(env, (double)len));
  /* Reads the view's first byte, which is 7 because memset filled the whole buffer with it. */
  vopi_set_element(env, out, 4, Num(env, *(unsigned char*)data));
  vopi_set_element(env, out, 5, buf);
  vopi_set_element(env, out, 6, ta);
  return out;
}

static vopi_value RunScript(vopi_env env, vopi_callback_info info) {
  size_t argc = 1;
  vopi_value argv[1], result, out;
  vopi_status s;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  s = vopi_run_script(env, argv[0], &result);
  /* Puts the exception in the place of the result, so the script gets [status, value] in both
     cases and nothing stays pending. */
  if (s != vopi_ok) vopi_get_and_clear_last_exception(env, &result);
  CALL(vopi_create_array(env, &out));
  vopi_set_element(env, out, 0, Num(env, s));
  vopi_set_element(env, out, 1, result);
  return out;
}

/* The first argument chooses between resolving and rejecting with the second. It must be a real
   boolean: other types are refused, not converted. */
static vopi_value MakePromise(vopi_env env, vopi_callback_info info) {
  size_t argc = 2;
  vopi_value argv[2], promise;
  vopi_deferred d;
  bool resolve;
  CALL(vopi_get_cb_info(env, info, &argc, argv, NULL, NULL));
  CALL(vopi_get_value_bool(env, argv[0], &resolve));
  CALL(vopi_create_promise(env, &d, &promise));
  /* Settling uses up the deferred, so exactly one branch may run and d must not be used
     afterwards. */
  if (resolve)
    CALL(vopi_resolve_deferred(env, d, argv[1]));
  else
    CALL(vopi_reject_deferred(env, d, argv[1]));
  return promise;
}

static vopi_value Version(vopi_env env, vopi_callback_info info) {
  uint32_t v;
  /* Both vv and file point to memory owned by the runtime: they are copied into script strings and
     not freed here. */
  const vopi_vorn_version* vv;
  const char* file;
  vopi_value out, s;
  CALL(vopi_get_version(env, &v));
  CALL(vopi_get_vorn_version(env, &vv));
  CALL(vorn_api_get_module_file_name(env, &file));
  CALL(vopi_create_array(env, &out));
  vopi_set_element(env, out, 0, Num(env, v));
  vopi_set_element(env, out, 1, Num(env, vv->major));
  CALL(vopi_create_string_utf8(env, vv->release, VOPI_AUTO_LENGTH, &s));
  vopi_set_element(env, out, 2, s);
  CALL(vopi_create_string_utf8(env, file, VOPI_AUTO_LENGTH, &s));
  vopi_set_element(env, out, 3, s);
  return out;
}

/* Gets its number from the data pointer of the property descriptor, so one getter can serve other
   int properties too. */
static vopi_value Getter(vopi_env env, vopi_callback_info info) {
  void* data;
  CALL(vopi_get_cb_info(env, info, NULL, NULL, NULL, &data));
  return Num(env, *(int*)data);
}

/* The getter reads answer through its address long after this function has returned, so it has to
   be static. The props table can be local, as it is needed just while the properties are defined. */
VOPI_MODULE_INIT {
  static int answer = 42;
  vopi_property_descriptor props[] = {
      {"sum", NULL, Sum, NULL, NULL, NULL, vopi_default_method, NULL},
      {"ints", NULL, Ints, NULL, NULL, NULL, vopi_default_method, NULL},
      {"typeOf", NULL, TypeOf, NULL, NULL, NULL, vopi_default_method, NULL},
      {"readUtf8", NULL, ReadUtf8, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"badInput", NULL, BadInput, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"throwThenCall", NULL, ThrowThenCall, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"callBack", NULL, CallBack, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"newTarget", NULL, NewTarget, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"scopes", NULL, Scopes, NULL, NULL, NULL, vopi_default_method, NULL},
      {"leaveScopeOpen", NULL, LeaveScopeOpen, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"wrapProbe", NULL, WrapProbe, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"makeGarbage", NULL, MakeGarbage, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"finalizedCount", NULL, FinalizedCount, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"tagProbe", NULL, TagProbe, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"refProbe", NULL, RefProbe, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"buffers", NULL, Buffers, NULL, NULL, NULL, vopi_default_method, NULL},
      {"runScript", NULL, RunScript, NULL, NULL, NULL, vopi_default_method,
       NULL},
      {"makePromise", NULL, MakePromise, NULL, NULL, NULL,
       vopi_default_method, NULL},
      {"version", NULL, Version, NULL, NULL, NULL, vopi_default_method, NULL},
      {"answer", NULL, NULL, Getter, NULL, NULL, vopi_property_enumerable, &answer},
  };
  vopi_define_properties(env, exports, sizeof props / sizeof props[0], props);
  return exports;
}

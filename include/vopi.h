/* vopi.h: the C interface of vorn native add-ons.
 *
 * An add-on is a shared object (file name ending in .vorn) that scripts load
 * with require() or process.dlopen(). It exports "vopi_register_module_v1"
 * (see VOPI_MODULE_INIT below) and, optionally,
 * "vorn_api_module_get_api_version_v1". Every function below is exported by
 * the vorn executable itself; link the add-on with undefined symbols allowed
 * (the default for shared objects). This header includes nothing of the
 * engine and is usable from C and C++.
 */
#ifndef VOPI_H_
#define VOPI_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
/* With C linkage the function names stay unmangled, so the runtime can find
   "vopi_register_module_v1" by that exact string and an add-on written in C++ links against the
   same symbols as one written in C. In a C build both macros expand to nothing. */
#define VOPI_EXTERN_C_START extern "C" {
#define VOPI_EXTERN_C_END }
#define VOPI_NOEXCEPT noexcept
#else
#define VOPI_EXTERN_C_START
#define VOPI_EXTERN_C_END
#define VOPI_NOEXCEPT
#endif

/* Default visibility keeps a symbol in the dynamic symbol table even when the object is built with
   -fvisibility=hidden. VOPI_MODULE_INIT puts it on the add-on's two entry points too; hidden, they
   could not be looked up by name after loading. */
#define VOPI_EXTERN __attribute__((visibility("default")))
/* The compiler may discard code that follows a call to a function marked this way, so such a
   function must really never come back: returning from it is undefined behaviour. */
#define VOPI_NO_RETURN __attribute__((noreturn))

/* The add-on interface version this runtime implements. */
#define VOPI_VERSION 10
/* The largest int32_t, so it still fits the return type of the add-on's version function and
   compares greater than VOPI_VERSION. */
#define VOPI_VERSION_EXPERIMENTAL 2147483647
/* The length meaning "up to the terminating NUL". */
#define VOPI_AUTO_LENGTH SIZE_MAX

#ifndef VOPI_API_VERSION
/* An add-on picks another value by defining VOPI_API_VERSION before it includes this header.
   VOPI_MODULE_INIT returns the number to the runtime, so an add-on that defines nothing reports 8,
   not the 10 of VOPI_VERSION. No declaration below depends on it. */
#define VOPI_API_VERSION 8
#endif

/* Opened after the #include lines, so the system headers stay outside the linkage block.
   VOPI_EXTERN_C_END near the end of the header closes it, and new declarations belong between the
   two. */
VOPI_EXTERN_C_START

typedef struct vopi_env__* vopi_env;
/* The same pointer type as vopi_env under a second name. The two convert without a cast, so the
   compiler does not notice when a callback that was given a basic env passes it to a function
   declared with vopi_env; the distinction is for the reader to keep. */
typedef struct vopi_env__* vorn_api_basic_env;
/* Pointers to structs that are never defined here. An add-on can hold and pass them but not
   dereference or measure them, so the runtime may change what is behind them without add-ons being
   rebuilt. Since the struct tags differ, C++ rejects a vopi_ref where a vopi_value is expected. */
typedef struct vopi_value__* vopi_value;
/* Comes out of vopi_create_reference, vopi_wrap and vopi_add_finalizer. Use it, not a stored
   vopi_value, to reach a value after the handle scope that held its handle has closed. */
typedef struct vopi_ref__* vopi_ref;
/* The settling half of a promise: vopi_create_promise returns it together with the promise value.
   The promise goes to the script, while the deferred stays in native code for
   vopi_resolve_deferred or vopi_reject_deferred. */
typedef struct vopi_deferred__* vopi_deferred;
typedef struct vopi_handle_scope__* vopi_handle_scope;
/* A type of its own, so a scope opened as escapable has to be closed with
   vopi_close_escapable_handle_scope, and vopi_escape_handle cannot be given a plain
   vopi_handle_scope. */
typedef struct vopi_escapable_handle_scope__* vopi_escapable_handle_scope;
typedef struct vopi_callback_scope__* vopi_callback_scope;
typedef struct vopi_async_context__* vopi_async_context;
/* Stands for one call from script into native code. A vopi_native_callback has no parameters for
   the script's arguments; vopi_get_cb_info and vopi_get_new_target read them out of this handle. */
typedef struct vopi_callback_info__* vopi_callback_info;
typedef struct vopi_async_work__* vopi_async_work;
/* The functions that call, acquire, release or query the context of this handle take no vopi_env,
   so a thread that has no environment can use them. The ref and unref pair does take one. */
typedef struct vopi_threadsafe_function__* vopi_threadsafe_function;
/* Reaches the add-on by two routes: as the first argument of the hook and through the
   remove_handle result at registration. vopi_remove_async_cleanup_hook needs nothing else to
   identify the hook. */
typedef struct vopi_async_cleanup_hook_handle__* vopi_async_cleanup_hook_handle;

/* The numbers are compiled into add-ons, so an existing code must keep its value and a new one
   goes at the end, after 23. Success is 0, which lets a caller test a status as a plain condition. */
typedef enum {
  vopi_ok = 0,
  vopi_invalid_argument = 1,
  vopi_object_expected = 2,
  vopi_string_expected = 3,
  vopi_string_or_symbol_expected = 4,
  vopi_function_expected = 5,
  vopi_number_expected = 6,
  vopi_boolean_expected = 7,
  vopi_array_expected = 8,
  vopi_unknown_failure = 9,
  /* The status does not carry the exception itself. vopi_is_exception_pending asks about it, and
     vopi_get_and_clear_last_exception hands it out as a value. */
  vopi_exception_pending = 10,
  vopi_cancelled = 11,
  vopi_escape_already_called = 12,
  vopi_invalid_handle_scope_usage = 13,
  vopi_invalid_callback_scope_usage = 14,
  vopi_queue_full = 15,
  vopi_closing = 16,
  vopi_bigint_expected = 17,
  vopi_date_expected = 18,
  vopi_arraybuffer_expected = 19,
  vopi_detachable_arraybuffer_expected = 20,
  vopi_would_deadlock = 21,
  vopi_external_buffers_not_allowed = 22,
  vopi_cannot_run_js = 23
} vopi_status;

/* Finer than the JavaScript typeof operator, which answers "object" for null. There is no kind for
   arrays, dates, promises, errors or buffers; vopi_is_array, vopi_is_date and the similar tests
   tell those apart. */
typedef enum {
  vopi_kind_undefined = 0,
  vopi_kind_null = 1,
  vopi_kind_boolean = 2,
  vopi_kind_number = 3,
  vopi_kind_string = 4,
  vopi_kind_symbol = 5,
  vopi_kind_object = 6,
  vopi_kind_function = 7,
  /* A script value that carries a native pointer, made by vopi_create_external and read back with
     vopi_get_value_external. */
  vopi_kind_external = 8,
  vopi_kind_bigint = 9
} vopi_value_kind;

/* Code 11 (Float16Array) is listed for completeness: this engine has no such
 * array, so creating one fails with vopi_invalid_argument. */
typedef enum {
  /* The codes do not give the element size, so code that needs it must map them: 0 to 2 are one
     byte wide, 3 and 4 two, 5 to 7 four, 8 to 10 eight, and 11 two again. */
  vopi_int8_array = 0,
  vopi_uint8_array = 1,
  vopi_uint8_clamped_array = 2,
  vopi_int16_array = 3,
  vopi_uint16_array = 4,
  vopi_int32_array = 5,
  vopi_uint32_array = 6,
  vopi_float32_array = 7,
  vopi_float64_array = 8,
  vopi_bigint64_array = 9,
  vopi_biguint64_array = 10,
  vopi_float16_array = 11
} vopi_typedarray_type;

/* A bit set: 1, 2 and 4 match the three attribute flags of a JavaScript property. vopi_default
   sets none of them, so a zero-filled descriptor asks for a read-only, non-enumerable,
   non-configurable property. In C++ combining flags with | gives an int, which needs a cast back
   to this type. */
typedef enum {
  vopi_default = 0,
  vopi_property_writable = 1,
  vopi_property_enumerable = 2,
  vopi_property_configurable = 4,
  /* Bit 10, well clear of the three attribute bits, so it can be added to any of them: a static
     method with the usual method attributes is 1024 | 5 = 1029. It has a meaning for
     vopi_define_class, where a property can belong to the constructor or to its instances. */
  vopi_property_static = 1024,
  /* 1 | 4 = 5: writable and configurable but not enumerable, which is how JavaScript defines the
     methods of a class, so they stay out of for-in loops. */
  vopi_default_method = 1 | 4,
  /* 1 | 2 | 4 = 7: the attributes a property gets when a script creates it by plain assignment. */
  vopi_default_jsproperty = 1 | 2 | 4
} vopi_property_flags;

/* Chooses whether vopi_get_all_property_names also walks the prototype chain or stops at the
   object itself. */
typedef enum {
  vopi_key_scope_with_prototypes = 0,
  vopi_key_scope_own_only = 1
} vopi_key_scope;

/* Bits to be combined. The first three demand an attribute, the last two leave out a type of key:
   enumerable properties without symbols are 2 | 16 = 18. Zero applies no filter. */
typedef enum {
  vopi_key_all_properties = 0,
  vopi_key_only_writable = 1,
  vopi_key_only_enumerable = 2,
  vopi_key_only_configurable = 4,
  vopi_key_skip_strings = 8,
  vopi_key_skip_symbols = 16
} vopi_key_filter_bits;

/* Decides the form of integer keys in the result: for the element at index 0, either the number 0
   or the string "0". Code that reads the names back with a string function wants the second form. */
typedef enum {
  vopi_key_numbers_kept = 0,
  vopi_key_numbers_as_strings = 1
} vopi_key_number_form;

/* The values are 0 and 1 because the parameter that takes them is named is_blocking and reads as a
   yes or no. */
typedef enum {
  vopi_call_nonblocking = 0,
  vopi_call_blocking = 1
} vopi_threadsafe_function_call_mode;

typedef enum {
  vopi_release_normal = 0,
  vopi_release_abort = 1
} vopi_threadsafe_function_release_mode;

/* One signature serves plain functions, methods, getters, setters and class constructors. The
   callback's result is its return value; errors have no channel here and are raised with
   vopi_throw and its relatives before returning. */
typedef vopi_value (*vopi_native_callback)(vopi_env env,
                                           vopi_callback_info info);
/* data is the native pointer and hint the finalize_hint, both given when the finalizer was
   registered. The hint leaves room for a second pointer, such as the allocator that must free
   data. The env is the basic one, which marks the smaller set of functions declared with
   vorn_api_basic_env as those meant for use here. */
typedef void (*vopi_finalize)(vorn_api_basic_env env, void* data, void* hint);
/* Without an env the callback cannot call functions that need one, so it should do no more than
   release native memory. vorn_api_create_external_sharedarraybuffer takes this type, since shared
   memory can be reached from more than one thread. */
typedef void (*vorn_api_noenv_finalize)(void* data, void* hint);
/* Runs on a pool thread while script may be running on the main one, so it must not touch script
   values, although it is given an env. It returns nothing: results and errors have to be stored
   behind data for the complete callback to pick up. */
typedef void (*vopi_async_execute_callback)(vopi_env env, void* data);
/* Receives the same data pointer as the execute callback, plus a status that tells how the work
   ended. Check the status before reading results, because work that was cancelled has not produced
   them. */
typedef void (*vopi_async_complete_callback)(vopi_env env, vopi_status status,
                                             void* data);
/* Turns one queued item into a script call. context is the pointer fixed when the thread-safe
   function was created, while data is the one passed with this particular
   vopi_call_threadsafe_function, so per-call memory belongs in data. */
typedef void (*vopi_threadsafe_function_call_js)(vopi_env env,
                                                 vopi_value js_callback,
                                                 void* context, void* data);
/* Gets no env, so whatever the hook needs must be reachable through arg, and arg must stay valid
   until the hook has run or been removed. */
typedef void (*vopi_cleanup_hook)(void* arg);
typedef void (*vopi_async_cleanup_hook)(vopi_async_cleanup_hook_handle handle,
                                        void* arg);
/* Shared by the two ways to register: the vopi_register_module_v1 function that VOPI_MODULE_INIT
   defines and the nm_register_func field of vopi_module. The function may fill exports and return
   it, or return another value. */
typedef vopi_value (*vopi_addon_register_func)(vopi_env env,
                                               vopi_value exports);
/* Matches the version function that VOPI_MODULE_INIT defines, so the runtime can call the symbol
   it looked up through this type. */
typedef int32_t (*vorn_api_addon_get_api_version_func)(void);

/* Layouts below are fixed: add-ons built against this header rely on them. */
typedef struct {
  /* With 8-byte pointers the fields lie at 0, 8, 16 and 20 and the struct takes 24 bytes without
     padding. Reordering or widening a field moves the others under add-ons that are already built. */
  const char* error_message;
  void* engine_reserved;
  /* Not a vopi_status: it is a separate number beside error_code, and the two must not be compared
     with each other. */
  uint32_t engine_error_code;
  vopi_status error_code;
} vopi_extended_error_info;

typedef struct {
  /* The key can be given in two ways: as a C string here, or as a value in name, which also allows
     symbols. There is no length field, so this string has to end in NUL. Designated initializers
     are the easy way to fill a descriptor, since they leave the unnamed fields null. */
  const char* utf8_name;
  vopi_value name;
  /* method, the getter and setter pair, and value are alternative ways to describe the property: a
     function, an accessor or plain data. Fill one of the three and leave the others null. */
  vopi_native_callback method;
  vopi_native_callback getter;
  vopi_native_callback setter;
  vopi_value value;
  /* Four bytes wide, so with 8-byte pointers it sits at offset 48 and is followed by four bytes of
     padding before data at 56; the whole descriptor is 64 bytes. vopi_define_properties and
     vopi_define_class step through arrays of that size. */
  vopi_property_flags attributes;
  /* One pointer for the whole descriptor: a getter and a setter described together share it. */
  void* data;
} vopi_property_descriptor;

typedef struct {
  /* The tag is the 128-bit pair, so two tags are equal when both halves match. Use a fixed value
     that differs for each native type. */
  uint64_t lower;
  uint64_t upper;
} vopi_type_tag;

typedef struct {
  /* Three 4-byte numbers end at offset 12, so with 8-byte pointers release starts at 16 after four
     bytes of padding, and the struct takes 24. */
  uint32_t major;
  uint32_t minor;
  uint32_t patch;
  const char* release;
} vopi_vorn_version;

typedef struct vopi_module {
  /* The record that vopi_module_register takes. With 8-byte pointers the two ints share the first
     8 bytes, the four pointers follow at 8, 16, 24 and 32, and the reserved slots fill 40 to 72.
     Those slots are part of the size that built add-ons rely on. */
  int nm_version;
  unsigned int nm_flags;
  const char* nm_filename;
  vopi_addon_register_func nm_register_func;
  const char* nm_modname;
  void* nm_priv;
  void* reserved[4];
} vopi_module;

/* Registration. */
VOPI_EXTERN void vopi_module_register(vopi_module* mod);

/* Ends in an open function header, so the add-on writes the body right after it, as in
   VOPI_MODULE_INIT { return exports; }, and can use the names env and exports there. The
   declaration inside the linkage block comes first because the definition after it takes over its
   C linkage and visibility. Use it at file scope and once per shared object: a second use would
   define both symbols again. */
#define VOPI_MODULE_INIT                                                    \
  VOPI_EXTERN_C_START                                                       \
  VOPI_EXTERN int32_t vorn_api_module_get_api_version_v1(void) {            \
    return VOPI_API_VERSION;                                                \
  }                                                                         \
  VOPI_EXTERN vopi_value vopi_register_module_v1(vopi_env env,              \
                                                 vopi_value exports);       \
  VOPI_EXTERN_C_END                                                         \
  vopi_value vopi_register_module_v1(vopi_env env, vopi_value exports)

/* Environment and errors. */
VOPI_EXTERN vopi_status vopi_get_last_error_info(
    vorn_api_basic_env env, const vopi_extended_error_info** result);
/* Returns no status and does not come back, so anything that must be saved or released has to be
   dealt with before the call. Each string has its own length, for which VOPI_AUTO_LENGTH can stand
   if the string ends in NUL. */
VOPI_EXTERN VOPI_NO_RETURN void vopi_fatal_error(const char* location,
                                                 size_t location_len,
                                                 const char* message,
                                                 size_t message_len);
/* Unlike vopi_fatal_error this takes a script value and returns a status, so the caller must be
   ready to carry on after it. */
VOPI_EXTERN vopi_status vopi_fatal_exception(vopi_env env, vopi_value err);

/* Primitive values. */
VOPI_EXTERN vopi_status vopi_get_undefined(vopi_env env, vopi_value* result);
VOPI_EXTERN vopi_status vopi_get_null(vopi_env env, vopi_value* result);
VOPI_EXTERN vopi_status vopi_get_global(vopi_env env, vopi_value* result);
VOPI_EXTERN vopi_status vopi_get_boolean(vopi_env env, bool value,
                                         vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_object(vopi_env env, vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_array(vopi_env env, vopi_value* result);
/* The length is a size_t, but a JavaScript array holds at most 4294967295 elements, the range of
   the uint32_t that vopi_get_array_length returns. */
VOPI_EXTERN vopi_status vopi_create_array_with_length(vopi_env env,
                                                      size_t length,
                                                      vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_double(vopi_env env, double value,
                                           vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_int32(vopi_env env, int32_t value,
                                          vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_uint32(vopi_env env, uint32_t value,
                                           vopi_value* result);
/* Makes a number, not a bigint. Numbers are doubles, exact for integers up to 2^53, so
   9007199254740993 becomes 9007199254740992. Use vopi_create_bigint_int64 where every bit counts,
   as for identifiers. */
VOPI_EXTERN vopi_status vopi_create_int64(vopi_env env, int64_t value,
                                          vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_bigint_int64(vopi_env env, int64_t value,
                                                 vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_bigint_uint64(vopi_env env,
                                                  uint64_t value,
                                                  vopi_value* result);
/* The sign is passed apart from the words, so these hold the magnitude and not two's complement:
   -1 is sign_bit 1 with the single word 1, not a word with all bits set. */
VOPI_EXTERN vopi_status vopi_create_bigint_words(vopi_env env, int sign_bit,
                                                 size_t word_count,
                                                 const uint64_t* words,
                                                 vopi_value* result);
/* The description is a script value, and two symbols made with the same description are still
   different. vorn_api_symbol_for takes a C string with a length and is the one for a symbol that
   must be found again by its key. */
VOPI_EXTERN vopi_status vopi_create_symbol(vopi_env env,
                                           vopi_value description,
                                           vopi_value* result);
VOPI_EXTERN vopi_status vorn_api_symbol_for(vopi_env env,
                                            const char* utf8description,
                                            size_t length,
                                            vopi_value* result);
VOPI_EXTERN vopi_status vopi_typeof(vopi_env env, vopi_value value,
                                    vopi_value_kind* result);
VOPI_EXTERN vopi_status vopi_get_value_double(vopi_env env, vopi_value value,
                                              double* result);
VOPI_EXTERN vopi_status vopi_get_value_int32(vopi_env env, vopi_value value,
                                             int32_t* result);
VOPI_EXTERN vopi_status vopi_get_value_uint32(vopi_env env, vopi_value value,
                                              uint32_t* result);
VOPI_EXTERN vopi_status vopi_get_value_int64(vopi_env env, vopi_value value,
                                             int64_t* result);
/* lossless has to be looked at along with the status, since a bigint can be wider than 64 bits.
   The value 2^63, for example, does not fit an int64_t but does fit the uint64_t of the next
   function. */
VOPI_EXTERN vopi_status vopi_get_value_bigint_int64(vopi_env env,
                                                    vopi_value value,
                                                    int64_t* result,
                                                    bool* lossless);
VOPI_EXTERN vopi_status vopi_get_value_bigint_uint64(vopi_env env,
                                                     vopi_value value,
                                                     uint64_t* result,
                                                     bool* lossless);
/* word_count is the one size that goes with words, so it works both ways: set it to the room in
   the array before the call and read the number of words after it. Left uninitialised, it would
   misstate the size of the array. */
VOPI_EXTERN vopi_status vopi_get_value_bigint_words(vopi_env env,
                                                    vopi_value value,
                                                    int* sign_bit,
                                                    size_t* word_count,
                                                    uint64_t* words);
VOPI_EXTERN vopi_status vopi_get_value_bool(vopi_env env, vopi_value value,
                                            bool* result);
/* The coerce functions return another script value, which still needs vopi_get_value_bool or its
   relatives to become a C value. Conversion to boolean follows truthiness and runs no script code. */
VOPI_EXTERN vopi_status vopi_coerce_to_bool(vopi_env env, vopi_value value,
                                            vopi_value* result);
/* Converting an object calls its valueOf or toString, so script code can run here and throw. Check
   the status before using the result; the same holds for vopi_coerce_to_string. */
VOPI_EXTERN vopi_status vopi_coerce_to_number(vopi_env env, vopi_value value,
                                              vopi_value* result);
VOPI_EXTERN vopi_status vopi_coerce_to_object(vopi_env env, vopi_value value,
                                              vopi_value* result);
VOPI_EXTERN vopi_status vopi_coerce_to_string(vopi_env env, vopi_value value,
                                              vopi_value* result);

/* Strings and property keys. */
VOPI_EXTERN vopi_status vopi_create_string_latin1(vopi_env env,
                                                  const char* str,
                                                  size_t length,
                                                  vopi_value* result);
/* Length counts units of the given encoding, not characters. The letter é is 1 unit in Latin-1, 2
   in UTF-8 and 1 in UTF-16; an emoji outside the basic plane is 4 bytes in UTF-8 and 2 units in
   UTF-16. Text with a NUL inside needs an explicit length, because VOPI_AUTO_LENGTH stops at the
   first one. */
VOPI_EXTERN vopi_status vopi_create_string_utf8(vopi_env env, const char* str,
                                                size_t length,
                                                vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_string_utf16(vopi_env env,
                                                 const char16_t* str,
                                                 size_t length,
                                                 vopi_value* result);
/* The three key functions take the same parameters as the vopi_create_string ones and also yield a
   vopi_value, so either can supply the key argument of vopi_get_property. These are meant for
   names that are used as keys again and again. */
VOPI_EXTERN vopi_status vorn_api_create_property_key_latin1(
    vopi_env env, const char* str, size_t length, vopi_value* result);
VOPI_EXTERN vopi_status vorn_api_create_property_key_utf8(
    vopi_env env, const char* str, size_t length, vopi_value* result);
VOPI_EXTERN vopi_status vorn_api_create_property_key_utf16(
    vopi_env env, const char16_t* str, size_t length, vopi_value* result);
/* Offers the buffer itself to the engine, so it must stay alive and unchanged for as long as the
   string may use it; the finalizer is where it is released. copied tells whether the engine made
   its own copy instead, so check it before deciding who still needs the memory. */
VOPI_EXTERN vopi_status vorn_api_create_external_string_latin1(
    vopi_env env, char* str, size_t length, vopi_finalize finalize_callback,
    void* finalize_hint, vopi_value* result, bool* copied);
/* The length is in char16_t units: 10 units occupy 20 bytes. */
VOPI_EXTERN vopi_status vorn_api_create_external_string_utf16(
    vopi_env env, char16_t* str, size_t length, vopi_finalize finalize_callback,
    void* finalize_hint, vopi_value* result, bool* copied);
/* bufsize is the capacity going in and result the count coming out. Characters above U+00FF have
   no Latin-1 form, so use the UTF-8 or UTF-16 variant for arbitrary text. */
VOPI_EXTERN vopi_status vopi_get_value_string_latin1(vopi_env env,
                                                     vopi_value value,
                                                     char* buf,
                                                     size_t bufsize,
                                                     size_t* result);
/* Size the buffer for the encoded form, not for the script's length: a UTF-16 unit can take up to
   3 bytes, so a string of length 10 may need 30 bytes before any terminator. */
VOPI_EXTERN vopi_status vopi_get_value_string_utf8(vopi_env env,
                                                   vopi_value value, char* buf,
                                                   size_t bufsize,
                                                   size_t* result);
VOPI_EXTERN vopi_status vopi_get_value_string_utf16(vopi_env env,
                                                    vopi_value value,
                                                    char16_t* buf,
                                                    size_t bufsize,
                                                    size_t* result);

/* Objects and properties. */
VOPI_EXTERN vopi_status vopi_get_property_names(vopi_env env,
                                                vopi_value object,
                                                vopi_value* result);
VOPI_EXTERN vopi_status vopi_get_all_property_names(
    vopi_env env, vopi_value object, vopi_key_scope key_mode,
    vopi_key_filter_bits key_filter, vopi_key_number_form key_conversion,
    vopi_value* result);
/* The key is a script value, so strings, symbols and numbers can be used. Setters and proxy traps
   may run during property access, which means script code can throw or change the object before
   the call returns. */
VOPI_EXTERN vopi_status vopi_set_property(vopi_env env, vopi_value object,
                                          vopi_value key, vopi_value value);
VOPI_EXTERN vopi_status vopi_has_property(vopi_env env, vopi_value object,
                                          vopi_value key, bool* result);
VOPI_EXTERN vopi_status vopi_get_property(vopi_env env, vopi_value object,
                                          vopi_value key, vopi_value* result);
VOPI_EXTERN vopi_status vopi_delete_property(vopi_env env, vopi_value object,
                                             vopi_value key, bool* result);
/* Looks at the object alone, where vopi_has_property follows the JavaScript in operator and also
   finds inherited names such as toString. */
VOPI_EXTERN vopi_status vopi_has_own_property(vopi_env env, vopi_value object,
                                              vopi_value key, bool* result);
/* The named variants have no length parameter, so utf8name must end in NUL. A name that contains a
   NUL has to go through vopi_set_property with a key value. */
VOPI_EXTERN vopi_status vopi_set_named_property(vopi_env env,
                                                vopi_value object,
                                                const char* utf8name,
                                                vopi_value value);
VOPI_EXTERN vopi_status vopi_has_named_property(vopi_env env,
                                                vopi_value object,
                                                const char* utf8name,
                                                bool* result);
VOPI_EXTERN vopi_status vopi_get_named_property(vopi_env env,
                                                vopi_value object,
                                                const char* utf8name,
                                                vopi_value* result);
VOPI_EXTERN vopi_status vopi_set_element(vopi_env env, vopi_value object,
                                         uint32_t index, vopi_value value);
VOPI_EXTERN vopi_status vopi_has_element(vopi_env env, vopi_value object,
                                         uint32_t index, bool* result);
VOPI_EXTERN vopi_status vopi_get_element(vopi_env env, vopi_value object,
                                         uint32_t index, vopi_value* result);
VOPI_EXTERN vopi_status vopi_delete_element(vopi_env env, vopi_value object,
                                            uint32_t index, bool* result);
/* properties points to property_count descriptors in a row, and each carries its own attributes,
   so one call can mix methods, accessors and plain values. */
VOPI_EXTERN vopi_status vopi_define_properties(
    vopi_env env, vopi_value object, size_t property_count,
    const vopi_property_descriptor* properties);
/* Freezing makes the existing properties read-only and fixed, while vopi_object_seal fixes them
   but leaves writable ones writable. Both are shallow: objects held in the properties can still
   change. */
VOPI_EXTERN vopi_status vopi_object_freeze(vopi_env env, vopi_value object);
VOPI_EXTERN vopi_status vopi_object_seal(vopi_env env, vopi_value object);
VOPI_EXTERN vopi_status vopi_is_array(vopi_env env, vopi_value value,
                                      bool* result);
VOPI_EXTERN vopi_status vopi_get_array_length(vopi_env env, vopi_value value,
                                              uint32_t* result);
/* Follows the === operator: NaN is not equal to itself, and +0 equals -0. */
VOPI_EXTERN vopi_status vopi_strict_equals(vopi_env env, vopi_value lhs,
                                           vopi_value rhs, bool* result);
VOPI_EXTERN vopi_status vopi_get_prototype(vopi_env env, vopi_value object,
                                           vopi_value* result);
VOPI_EXTERN vopi_status vorn_api_set_prototype(vopi_env env,
                                               vopi_value object,
                                               vopi_value value);
/* The two arrays run in parallel: property_names[i] goes with property_values[i], and both need
   property_count entries. There is no place for attributes or accessors; use
   vopi_define_properties for those. */
VOPI_EXTERN vopi_status vorn_api_create_object_with_properties(
    vopi_env env, vopi_value prototype_or_null,
    const vopi_value* property_names, const vopi_value* property_values,
    size_t property_count, vopi_value* result);

/* Functions and classes. */
VOPI_EXTERN vopi_status vopi_create_function(vopi_env env, const char* utf8name,
                                             size_t length,
                                             vopi_native_callback cb,
                                             void* data, vopi_value* result);
/* argc is the one size passed with argv, so set it to the number of slots in argv before the call;
   it then returns a count. An uninitialised argc could let the call write past the array. */
VOPI_EXTERN vopi_status vopi_get_cb_info(vopi_env env,
                                         vopi_callback_info cbinfo,
                                         size_t* argc, vopi_value* argv,
                                         vopi_value* this_arg, void** data);
/* Lets a callback tell construction with new from a plain call, which the same native function can
   receive. */
VOPI_EXTERN vopi_status vopi_get_new_target(vopi_env env,
                                            vopi_callback_info cbinfo,
                                            vopi_value* result);
/* recv becomes this inside the function and comes before func; both have the same type, so
   swapping them compiles. The callee is script code that may throw, so check the status before
   using result. */
VOPI_EXTERN vopi_status vopi_call_function(vopi_env env, vopi_value recv,
                                           vopi_value func, size_t argc,
                                           const vopi_value* argv,
                                           vopi_value* result);
/* Has no recv, because construction supplies its own this value. */
VOPI_EXTERN vopi_status vopi_new_instance(vopi_env env, vopi_value constructor,
                                          size_t argc, const vopi_value* argv,
                                          vopi_value* result);
VOPI_EXTERN vopi_status vopi_instanceof(vopi_env env, vopi_value object,
                                        vopi_value constructor, bool* result);
/* constructor is the callback that runs for new, and data is its pointer; the descriptors have a
   data field of their own. Those with vopi_property_static belong to the class itself, the others
   to its instances. */
VOPI_EXTERN vopi_status vopi_define_class(
    vopi_env env, const char* utf8name, size_t length,
    vopi_native_callback constructor, void* data, size_t property_count,
    const vopi_property_descriptor* properties, vopi_value* result);

/* Errors and exceptions. */
VOPI_EXTERN vopi_status vopi_create_error(vopi_env env, vopi_value code,
                                          vopi_value msg, vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_type_error(vopi_env env, vopi_value code,
                                               vopi_value msg,
                                               vopi_value* result);
VOPI_EXTERN vopi_status vopi_create_range_error(vopi_env env, vopi_value code,
                                                vopi_value msg,
                                                vopi_value* result);
VOPI_EXTERN vopi_status vorn_api_create_syntax_error(vopi_env env,
                                                     vopi_value code,
                                                     vopi_value msg,
                                                     vopi_value* result);
/* Takes any script value, not just an error object. Throwing does not unwind native code: the call
   returns like any other, so the callback has to clean up and return by itself. */
VOPI_EXTERN vopi_status vopi_throw(vopi_env env, vopi_value error);
/* Takes C strings without lengths, so both need a terminating NUL. The vopi_create_error family
   takes script values instead and merely builds the error, which then has to be passed to
   vopi_throw or returned. */
VOPI_EXTERN vopi_status vopi_throw_error(vopi_env env, const char* code,
                                         const char* msg);
VOPI_EXTERN vopi_status vopi_throw_type_error(vopi_env env, const char* code,
                                              const char* msg);
VOPI_EXTERN vopi_status vopi_throw_range_error(vopi_env env, const char* code,
                                               const char* msg);
VOPI_EXTERN vopi_status vorn_api_throw_syntax_error(vopi_env env,
                                                    const char* code,
                                                    const char* msg);
VOPI_EXTERN vopi_status vopi_is_error(vopi_env env, vopi_value value,
                                      bool* result);
VOPI_EXTERN vopi_status vopi_is_exception_pending(vopi_env env, bool* result);
/* Reads and clears in one step, so the add-on now has charge of the exception. If it does not
   handle it, it must pass it to vopi_throw again or the script will not see the failure. */
VOPI_EXTERN vopi_status vopi_get_and_clear_last_exception(vopi_env env,
                                                          vopi_value* result);

/* Wraps, externals and type tags. */
VOPI_EXTERN vopi_status vopi_wrap(vopi_env env, vopi_value js_object,
                                  void* native_object,
                                  vopi_finalize finalize_cb,
                                  void* finalize_hint, vopi_ref* result);
VOPI_EXTERN vopi_status vopi_unwrap(vopi_env env, vopi_value js_object,
                                    void** result);
/* Returns the pointer as vopi_unwrap does, but also ends the tie between the object and the native
   data, so the caller has to see to the release of that data. */
VOPI_EXTERN vopi_status vopi_remove_wrap(vopi_env env, vopi_value js_object,
                                         void** result);
VOPI_EXTERN vopi_status vopi_create_external(vopi_env env, void* data,
                                             vopi_finalize finalize_cb,
                                             void* finalize_hint,
                                             vopi_value* result);
VOPI_EXTERN vopi_status vopi_get_value_external(vopi_env env, vopi_value value,
                                                void** result);
VOPI_EXTERN vopi_status vopi_type_tag_object(vopi_env env, vopi_value value,
                                             const vopi_type_tag* type_tag);
/* A wrapped pointer comes back as void*, with nothing to show its real type. Check the tag before
   casting, because a script can pass an object of one class to a method of another. */
VOPI_EXTERN vopi_status vopi_check_object_type_tag(
    vopi_env env, vopi_value value, const vopi_type_tag* type_tag,
    bool* result);
VOPI_EXTERN vopi_status vopi_add_finalizer(vopi_env env, vopi_value js_object,
                                           void* finalize_data,
                                           vopi_finalize finalize_cb,
                                           void* finalize_hint,
                                           vopi_ref* result);
/* Has no js_object parameter, unlike vopi_add_finalizer: the callback is tied to the environment
   and not to the life of a value. It takes the basic env, so a finalizer can call it with the env
   it was given. */
VOPI_EXTERN vopi_status vorn_api_post_finalizer(vorn_api_basic_env env,
                                                vopi_finalize finalize_cb,
                                                void* finalize_data,
                                                void* finalize_hint);

/* References and handle scopes. */
VOPI_EXTERN vopi_status vopi_create_reference(vopi_env env, vopi_value value,
                                              uint32_t initial_refcount,
                                              vopi_ref* result);
/* Takes the basic env, unlike the ref, unref and get functions around it, so it can be called from
   a finalizer. */
VOPI_EXTERN vopi_status vopi_delete_reference(vorn_api_basic_env env,
                                              vopi_ref ref);
VOPI_EXTERN vopi_status vopi_reference_ref(vopi_env env, vopi_ref ref,
                                           uint32_t* result);
VOPI_EXTERN vopi_status vopi_reference_unref(vopi_env env, vopi_ref ref,
                                             uint32_t* result);
VOPI_EXTERN vopi_status vopi_get_reference_value(vopi_env env, vopi_ref ref,
                                                 vopi_value* result);
/* Handles made in a long loop pile up until the surrounding scope ends; opening and closing a
   scope in each round releases them. Scopes nest, so close them in the reverse order of opening,
   also on early exits. */
VOPI_EXTERN vopi_status vopi_open_handle_scope(vopi_env env,
                                               vopi_handle_scope* result);
VOPI_EXTERN vopi_status vopi_close_handle_scope(vopi_env env,
                                                vopi_handle_scope scope);
VOPI_EXTERN vopi_status vopi_open_escapable_handle_scope(
    vopi_env env, vopi_escapable_handle_scope* result);
VOPI_EXTERN vopi_status vopi_close_escapable_handle_scope(
    vopi_env env, vopi_escapable_handle_scope scope);
/* Carries one value out to the enclosing scope. Use result after the scope is closed, not escapee,
   whose handle goes with the scope. A second call on the same scope has its own status,
   vopi_escape_already_called. */
VOPI_EXTERN vopi_status vopi_escape_handle(vopi_env env,
                                           vopi_escapable_handle_scope scope,
                                           vopi_value escapee,
                                           vopi_value* result);

/* Array buffers, typed arrays, data views. */
VOPI_EXTERN vopi_status vopi_create_arraybuffer(vopi_env env,
                                                size_t byte_length,
                                                void** data,
                                                vopi_value* result);
/* The memory belongs to the add-on until finalize_cb is run. Be ready for
   vopi_external_buffers_not_allowed and fall back to vopi_create_arraybuffer with a copy. */
VOPI_EXTERN vopi_status vopi_create_external_arraybuffer(
    vopi_env env, void* external_data, size_t byte_length,
    vopi_finalize finalize_cb, void* finalize_hint, vopi_value* result);
VOPI_EXTERN vopi_status vorn_api_create_sharedarraybuffer(vopi_env env,
                                                          size_t byte_length,
                                                          void** data,
                                                          vopi_value* result);
/* The finalizer has a different type here, without an env, so one written for
   vopi_create_external_arraybuffer cannot be reused as it stands. */
VOPI_EXTERN vopi_status vorn_api_create_external_sharedarraybuffer(
    vopi_env env, void* external_data, size_t byte_length,
    vorn_api_noenv_finalize finalize_cb, void* finalize_hint,
    vopi_value* result);
VOPI_EXTERN vopi_status vopi_get_arraybuffer_info(vopi_env env,
                                                  vopi_value arraybuffer,
                                                  void** data,
                                                  size_t* byte_length);
VOPI_EXTERN vopi_status vopi_is_arraybuffer(vopi_env env, vopi_value value,
                                            bool* result);
VOPI_EXTERN vopi_status vorn_api_is_sharedarraybuffer(vopi_env env,
                                                      vopi_value value,
                                                      bool* result);
VOPI_EXTERN vopi_status vopi_is_detached_arraybuffer(vopi_env env,
                                                     vopi_value value,
                                                     bool* result);
/* A detached buffer has length zero, so pointers obtained earlier from vopi_get_arraybuffer_info
   must not be used afterwards. */
VOPI_EXTERN vopi_status vopi_detach_arraybuffer(vopi_env env,
                                                vopi_value arraybuffer);
VOPI_EXTERN vopi_status vopi_is_typedarray(vopi_env env, vopi_value value,
                                           bool* result);
/* length counts elements but byte_offset counts bytes, and the offset must be a multiple of the
   element size. A vopi_float64_array of 3 elements at offset 8 needs a buffer of at least 8 + 3 *
   8 = 32 bytes. */
VOPI_EXTERN vopi_status vopi_create_typedarray(vopi_env env,
                                               vopi_typedarray_type type,
                                               size_t length,
                                               vopi_value arraybuffer,
                                               size_t byte_offset,
                                               vopi_value* result);
VOPI_EXTERN vopi_status vopi_get_typedarray_info(
    vopi_env env, vopi_value typedarray, vopi_typedarray_type* type,
    size_t* length, void** data, vopi_value* arraybuffer,
    size_t* byte_offset);
VOPI_EXTERN vopi_status vopi_is_dataview(vopi_env env, vopi_value value,
                                         bool* result);
/* Here length is in bytes, and the offset needs no alignment, since a data view reads its numbers
   from any position. */
VOPI_EXTERN vopi_status vopi_create_dataview(vopi_env env, size_t length,
                                             vopi_value arraybuffer,
                                             size_t byte_offset,
                                             vopi_value* result);
VOPI_EXTERN vopi_status vopi_get_dataview_info(vopi_env env,
                                               vopi_value dataview,
                                               size_t* bytelength, void** data,
                                               vopi_value* arraybuffer,
                                               size_t* byte_offset);

/* Buffers. */
VOPI_EXTERN vopi_status vopi_create_buffer(vopi_env env, size_t length,
                                           void** data, vopi_value* result);
/* The size comes before the pointer, the reverse of vopi_create_external_arraybuffer. Check the
   order when moving code from one to the other. */
VOPI_EXTERN vopi_status vopi_create_external_buffer(vopi_env env,
                                                    size_t length, void* data,
                                                    vopi_finalize finalize_cb,
                                                    void* finalize_hint,
                                                    vopi_value* result);
/* data is the source and is only read; result_data gives the address of the new copy. The caller
   keeps its own memory and needs no finalizer. */
VOPI_EXTERN vopi_status vopi_create_buffer_copy(vopi_env env, size_t length,
                                                const void* data,
                                                void** result_data,
                                                vopi_value* result);
VOPI_EXTERN vopi_status vopi_is_buffer(vopi_env env, vopi_value value,
                                       bool* result);
VOPI_EXTERN vopi_status vopi_get_buffer_info(vopi_env env, vopi_value value,
                                             void** data, size_t* length);
/* The range must lie inside the array buffer: an offset of 16 with a length of 8 needs at least 24
   bytes. */
VOPI_EXTERN vopi_status vorn_api_create_buffer_from_arraybuffer(
    vopi_env env, vopi_value arraybuffer, size_t byte_offset,
    size_t byte_length, vopi_value* result);

/* Promises, dates, scripts, versions, memory, instance data. */
VOPI_EXTERN vopi_status vopi_create_promise(vopi_env env,
                                            vopi_deferred* deferred,
                                            vopi_value* promise);
/* A deferred is good for one settlement, through this function or vopi_reject_deferred, and must
   not be used afterwards. If resolution is itself a promise, the outer one follows it and may
   still be rejected. */
VOPI_EXTERN vopi_status vopi_resolve_deferred(vopi_env env,
                                              vopi_deferred deferred,
                                              vopi_value resolution);
VOPI_EXTERN vopi_status vopi_reject_deferred(vopi_env env,
                                             vopi_deferred deferred,
                                             vopi_value rejection);
VOPI_EXTERN vopi_status vopi_is_promise(vopi_env env, vopi_value value,
                                       bool* is_promise);
/* time is in milliseconds since the start of 1970 UTC, as in JavaScript; NaN gives an invalid
   date. */
VOPI_EXTERN vopi_status vopi_create_date(vopi_env env, double time,
                                         vopi_value* result);
VOPI_EXTERN vopi_status vopi_is_date(vopi_env env, vopi_value value,
                                     bool* is_date);
VOPI_EXTERN vopi_status vopi_get_date_value(vopi_env env, vopi_value value,
                                            double* result);
/* script is a script value and not a C string, so the source text first has to go through one of
   the vopi_create_string functions. */
VOPI_EXTERN vopi_status vopi_run_script(vopi_env env, vopi_value script,
                                        vopi_value* result);
/* Gives the number of the add-on interface, while vopi_get_vorn_version gives the release of the
   runtime itself. Test the first to learn which functions exist. */
VOPI_EXTERN vopi_status vopi_get_version(vorn_api_basic_env env,
                                         uint32_t* result);
VOPI_EXTERN vopi_status vopi_get_vorn_version(
    vorn_api_basic_env env, const vopi_vorn_version** version);
/* The change is signed and must balance over time: report +1048576 when a script object comes to
   hold a 1 MiB native block and -1048576 when the block is freed. Otherwise the collector works
   with a wrong picture of memory use. */
VOPI_EXTERN vopi_status vopi_adjust_external_memory(vorn_api_basic_env env,
                                                    int64_t change_in_bytes,
                                                    int64_t* adjusted_value);
/* Storage per environment, to be used in place of global variables: one loaded shared object can
   serve several environments in a process, and globals would be shared among them. */
VOPI_EXTERN vopi_status vopi_set_instance_data(vorn_api_basic_env env,
                                               void* data,
                                               vopi_finalize finalize_cb,
                                               void* finalize_hint);
VOPI_EXTERN vopi_status vopi_get_instance_data(vorn_api_basic_env env,
                                               void** data);
VOPI_EXTERN vopi_status vorn_api_get_module_file_name(vorn_api_basic_env env,
                                                      const char** result);

/* Cleanup hooks, callback scopes and async context. */
VOPI_EXTERN vopi_status vopi_add_env_cleanup_hook(vorn_api_basic_env env,
                                                  vopi_cleanup_hook fun,
                                                  void* arg);
/* Registration returns no handle, so a hook is identified by fun and arg together; pass the same
   pair that was added. */
VOPI_EXTERN vopi_status vopi_remove_env_cleanup_hook(vorn_api_basic_env env,
                                                     vopi_cleanup_hook fun,
                                                     void* arg);
/* For cleanup that cannot finish inside the hook: the hook may return while handles are still
   closing and report the end later through vopi_remove_async_cleanup_hook. */
VOPI_EXTERN vopi_status vopi_add_async_cleanup_hook(
    vorn_api_basic_env env, vopi_async_cleanup_hook hook, void* arg,
    vopi_async_cleanup_hook_handle* remove_handle);
VOPI_EXTERN vopi_status vopi_remove_async_cleanup_hook(
    vopi_async_cleanup_hook_handle remove_handle);
/* Pair it with vopi_close_callback_scope on every path out, including the error paths. */
VOPI_EXTERN vopi_status vopi_open_callback_scope(vopi_env env,
                                                 vopi_value resource_object,
                                                 vopi_async_context context,
                                                 vopi_callback_scope* result);
VOPI_EXTERN vopi_status vopi_close_callback_scope(vopi_env env,
                                                  vopi_callback_scope scope);
/* The context returned here is what vopi_open_callback_scope and vopi_make_callback expect;
   release it with vopi_async_destroy after its last use. */
VOPI_EXTERN vopi_status vopi_async_init(vopi_env env,
                                        vopi_value async_resource,
                                        vopi_value async_resource_name,
                                        vopi_async_context* result);
VOPI_EXTERN vopi_status vopi_async_destroy(vopi_env env,
                                           vopi_async_context async_context);
/* vopi_call_function with an async context in front of recv. Use it when native code enters script
   from the event loop, with no script call below it on the stack. */
VOPI_EXTERN vopi_status vopi_make_callback(vopi_env env,
                                           vopi_async_context async_context,
                                           vopi_value recv, vopi_value func,
                                           size_t argc, const vopi_value* argv,
                                           vopi_value* result);

/* Async work on the thread pool. uv_loop_s is libuv's loop type. */
struct uv_loop_s;
/* Creating the work does not start it. The order is create, vopi_queue_async_work, execute on a
   pool thread, complete back on the main thread, then vopi_delete_async_work, for which the
   complete callback is the usual place. data must live until then. */
VOPI_EXTERN vopi_status vopi_create_async_work(
    vopi_env env, vopi_value async_resource, vopi_value async_resource_name,
    vopi_async_execute_callback execute,
    vopi_async_complete_callback complete, void* data,
    vopi_async_work* result);
VOPI_EXTERN vopi_status vopi_delete_async_work(vopi_env env,
                                               vopi_async_work work);
VOPI_EXTERN vopi_status vopi_queue_async_work(vorn_api_basic_env env,
                                              vopi_async_work work);
/* Work that a pool thread has already begun cannot be stopped, so check the status and keep data
   alive until the complete callback has run. */
VOPI_EXTERN vopi_status vopi_cancel_async_work(vorn_api_basic_env env,
                                               vopi_async_work work);
/* The loop type is just declared above, so add-ons that do not call libuv need not have its
   header; those that do include uv.h themselves. */
VOPI_EXTERN vopi_status vopi_get_uv_event_loop(vorn_api_basic_env env,
                                               struct uv_loop_s** loop);

/* Thread-safe functions. */
VOPI_EXTERN vopi_status vopi_create_threadsafe_function(
    vopi_env env, vopi_value func, vopi_value async_resource,
    vopi_value async_resource_name, size_t max_queue_size,
    size_t initial_thread_count, void* thread_finalize_data,
    vopi_finalize thread_finalize_cb, void* context,
    vopi_threadsafe_function_call_js call_js_cb,
    vopi_threadsafe_function* result);
VOPI_EXTERN vopi_status vopi_get_threadsafe_function_context(
    vopi_threadsafe_function func, void** result);
/* data passes to the function's queue, so on any status other than vopi_ok the caller still owns
   it and must free it. A nonblocking call can meet a full queue when max_queue_size sets a limit. */
VOPI_EXTERN vopi_status vopi_call_threadsafe_function(
    vopi_threadsafe_function func, void* data,
    vopi_threadsafe_function_call_mode is_blocking);
/* Counts one more thread as a user, on top of initial_thread_count. Acquire before handing the
   function to a new thread, and let each user release it once. */
VOPI_EXTERN vopi_status vopi_acquire_threadsafe_function(
    vopi_threadsafe_function func);
/* After its release a thread must not touch the function again, as that may have been the last
   use. vopi_release_abort is for shutting down at once instead of waiting for the other threads. */
VOPI_EXTERN vopi_status vopi_release_threadsafe_function(
    vopi_threadsafe_function func, vopi_threadsafe_function_release_mode mode);
/* Unrelated to the acquire and release count: this and vopi_ref_threadsafe_function decide whether
   the function keeps the event loop alive. They take an env and belong on the loop's thread. */
VOPI_EXTERN vopi_status vopi_unref_threadsafe_function(
    vorn_api_basic_env env, vopi_threadsafe_function func);
VOPI_EXTERN vopi_status vopi_ref_threadsafe_function(
    vorn_api_basic_env env, vopi_threadsafe_function func);

VOPI_EXTERN_C_END

#endif /* VOPI_H_ */

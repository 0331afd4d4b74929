/* Edge cases of the add-on interface, each probe returning an array the
 * test compares with its table. Built as version 8 and as the experimental
 * version. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vopi.h>

/* Feeds the add-on interface unusual arguments and gathers the statuses and values that come back
   in one JavaScript array per probe. An Out holds that array and its next free index: Begin makes
   it, PutNum and PutVal append to it, and the probe returns its out field. The position of an
   entry is its only label, so adding, dropping or moving a Put call shifts what the test reads
   after it. Finalizers may run long after a probe has returned, so they raise file-wide counters
   that separate methods read later. */
typedef struct {
  vopi_env env;
  vopi_value out;
  uint32_t n;
} Out;

/* Statuses, booleans, lengths and enum values all go through here as doubles, which hold integers
   exactly only up to 2^53. */
static void PutNum(Out* o, double d) {
  vopi_value v;
  vopi_create_double(o->env, d, &v);
  vopi_set_element(o->env, o->out, o->n++, v);
}
static void PutVal(Out* o, vopi_value v) {
  vopi_set_element(o->env, o->out, o->n++, v);
}
static Out Begin(vopi_env env) {
  Out o = {env, NULL, 0};
  vopi_create_array(env, &o.out);
  return o;
}
/* The index i must be 0 to 3, because argv has four slots and argc tells the call so. */
static vopi_value Arg(vopi_env env, vopi_callback_info info, int i) {
  size_t argc = 4;
  vopi_value argv[4];
  vopi_get_cb_info(env, info, &argc, argv, NULL, NULL);
  return argv[i];
}

static vopi_value Strings(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value s, k1, k2;
  char buf[8];
  char16_t wbuf[4];
  size_t len = 99;
  bool same;
  /* The closing 0 is needed because the string is passed with VOPI_AUTO_LENGTH, which finds the
     end by the terminator. */
  static const char16_t hi[] = {'h', 'i', 0x263A, 0};
  /* Each byte is one Latin-1 character, so a length of 3 covers the whole text; the bytes would
     not be valid UTF-8. */
  vopi_create_string_latin1(env, "\xe9t\xe9", 3, &s);
  PutVal(&o, s);
  vopi_create_string_utf16(env, hi, VOPI_AUTO_LENGTH, &s);
  PutVal(&o, s);
  /* latin1 reading of U+0141 keeps the low byte */
  vopi_create_string_utf8(env, "\xc5\x81", VOPI_AUTO_LENGTH, &s);
  /* 0x0141 cut to its low byte is 0x41, so 65 is recorded. The cast to unsigned char keeps a byte
     above 127 from turning negative where char is signed. */
  vopi_get_value_string_latin1(env, s, buf, sizeof buf, &len);
  PutNum(&o, (unsigned char)buf[0]);
  /* utf16 with room for the terminator only */
  wbuf[0] = 'Z';
  /* The size of 1 counts the terminator, so no unit of text fits and the length should be 0. The
     'Z' put there before tells whether the terminator was written: 0 if it was, 90 if the buffer
     was left alone. */
  vopi_get_value_string_utf16(env, s, wbuf, 1, &len);
  PutNum(&o, len);
  PutNum(&o, wbuf[0]);
  vorn_api_create_property_key_utf8(env, "key", 3, &k1);
  vorn_api_create_property_key_utf8(env, "key", 3, &k2);
  /* Strict equality compares strings by content, so two keys made separately from the same text
     must be equal. */
  vopi_strict_equals(env, k1, k2, &same);
  PutNum(&o, same);
  {
    bool copied = false;
    vopi_value ext;
    char* text = strdup("external");
    /* No finalizer is passed, so this function still owns text and frees it below; copied records
       whether the string took its own copy. */
    vopi_status st = vorn_api_create_external_string_latin1(
        env, text, 8, NULL, NULL, &ext, &copied);
    PutNum(&o, st);
    PutNum(&o, copied);
    PutVal(&o, ext);
    free(text);
  }
  {
    vopi_value sym;
    PutNum(&o, vorn_api_symbol_for(env, "reg", VOPI_AUTO_LENGTH, &sym));
    PutVal(&o, sym);
    PutNum(&o, vopi_create_symbol(env, o.out, &sym)); /* 3: not a string */
  }
  return o.out;
}

static vopi_value BigInts(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value big = Arg(env, info, 0), v;
  int64_t i64;
  uint64_t u64, words[3] = {0, 0, 0};
  bool lossless;
  int sign = 0;
  size_t count = 0;
  vopi_get_value_bigint_int64(env, big, &i64, &lossless);
  /* The cast rounds above 2^53: a u64 of 2^64 - 1, for example, is recorded as
     18446744073709551616. The lossless flag after each number tells whether the BigInt fitted the
     64-bit type at all. */
  PutNum(&o, (double)i64);
  PutNum(&o, lossless);
  vopi_get_value_bigint_uint64(env, big, &u64, &lossless);
  PutNum(&o, (double)u64);
  PutNum(&o, lossless);
  /* With no sign and no word array the call only reports how many 64-bit words the value needs. */
  vopi_get_value_bigint_words(env, big, NULL, &count, NULL);
  PutNum(&o, (double)count);
  /* Now count goes in as the capacity. The array has room for three words but only one is offered,
     so words[1] must still hold the 0 it started with. */
  count = 1;
  vopi_get_value_bigint_words(env, big, &sign, &count, words);
  PutNum(&o, (double)count);
  PutNum(&o, sign);
  PutNum(&o, (double)words[0]);
  PutNum(&o, (double)words[1]);
  /* 2147483648 is 2^31, one more than a signed 32-bit int can hold. Since words has just three
     elements, the count has to be refused before any word is read. */
  PutNum(&o, vopi_create_bigint_words(env, 1, 2147483648u, words, &v));
  /* A count of zero words stands for the value 0, and this v is the one recorded next. */
  PutNum(&o, vopi_create_bigint_words(env, 0, 0, words, &v));
  PutVal(&o, v);
  return o.out;
}

static vopi_value Props(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value obj = Arg(env, info, 0), names, undef, num, v;
  bool b = true;
  vopi_get_undefined(env, &undef);
  vopi_create_int32(env, 1, &num);
  /* Only the status matters here, as names is filled again by the next call. */
  PutNum(&o, vopi_get_all_property_names(env, obj, 2, 0, 1, &names));
  vopi_get_property_names(env, obj, &names);
  PutVal(&o, names);
  vopi_get_all_property_names(env, obj, vopi_key_scope_own_only,
                              vopi_key_all_properties,
                              vopi_key_numbers_kept, &names);
  PutVal(&o, names);
  /* The key is the number 1, not a string or a symbol, so it is refused even though a script could
     index with it. */
  PutNum(&o, vopi_has_own_property(env, obj, num, &b)); /* 4 */
  /* This call and the next get the same two bad arguments, an undefined object and a NULL name.
     The different statuses, 1 and 2, show that they do not check them in the same order. */
  PutNum(&o, vopi_get_named_property(env, undef, NULL, &v)); /* 1 */
  {
    vopi_value e;
    vopi_status st = vopi_has_named_property(env, undef, NULL, &b); /* 2 */
    /* The status waits in st until the exception is cleared, because PutNum itself calls into the
       environment and should not do so with an exception pending. */
    vopi_get_and_clear_last_exception(env, &e);
    PutNum(&o, st);
  }
  PutNum(&o, vopi_set_named_property(env, undef, "x", NULL)); /* 1 */
  /* The result pointer is NULL because a caller may decline to learn whether the deletion worked. */
  PutNum(&o, vopi_delete_element(env, obj, 0, NULL));         /* 0 */
  {
    vopi_value arr;
    uint32_t len;
    /* 4294967301 is 2^32 + 5, so a length cut to 32 bits would read 5. The 2147483648 used below
       is 2^31, which turns negative as a signed 32-bit int. */
    vopi_create_array_with_length(env, 4294967301u, &arr);
    vopi_get_array_length(env, arr, &len);
    PutNum(&o, len);
    vopi_create_array_with_length(env, 2147483648u, &arr);
    vopi_get_array_length(env, arr, &len);
    PutNum(&o, len);
  }
  return o.out;
}

static vopi_value Getter(vopi_env env, vopi_callback_info info) {
  vopi_value v;
  vopi_create_string_utf8(env, "got", VOPI_AUTO_LENGTH, &v);
  return v;
}

static vopi_value Define(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value target = Arg(env, info, 0), num, one;
  vopi_create_int32(env, 7, &num);
  vopi_create_int32(env, 1, &one);
  /* The descriptor with a number for a name stands in the middle on purpose. The target comes from
     the test, which can look at it afterwards to see how far the call got: "first" lies before the
     bad entry and "third" after it. */
  vopi_property_descriptor props[] = {
      {"first", NULL, NULL, NULL, NULL, one, vopi_default_jsproperty, NULL},
      {NULL, num, NULL, NULL, NULL, one, vopi_default_jsproperty, NULL},
      {"third", NULL, NULL, NULL, NULL, one, vopi_default_jsproperty, NULL},
  };
  PutNum(&o, vopi_define_properties(env, target, 3, props)); /* 4 */
  /* With vopi_default "ro" is neither writable nor configurable, which the two redefinitions below
     depend on. "acc" pairs a getter with the writable flag, an attribute that JavaScript accessors
     do not have. */
  vopi_property_descriptor locked[] = {
      {"ro", NULL, NULL, NULL, NULL, one, vopi_default, NULL},
      {"acc", NULL, NULL, Getter, NULL, NULL, vopi_property_writable, NULL},
  };
  PutNum(&o, vopi_define_properties(env, target, 2, locked));
  /* redefining a permanent property: data 1, method 9 */
  vopi_property_descriptor again_data[] = {
      {"ro", NULL, NULL, NULL, NULL, num, vopi_default_jsproperty, NULL}};
  PutNum(&o, vopi_define_properties(env, target, 1, again_data));
  vopi_property_descriptor again_method[] = {
      {"ro", NULL, Getter, NULL, NULL, NULL, vopi_default_method, NULL}};
  PutNum(&o, vopi_define_properties(env, target, 1, again_method));
  {
    vopi_value names[1], values[1], made, proto;
    vopi_create_string_utf8(env, "a", 1, &names[0]);
    values[0] = one;
    vorn_api_create_object_with_properties(env, NULL, names, values, 1,
                                           &made);
    /* The prototype is recorded beside the object so the test can see what a NULL prototype
       argument gives. */
    vopi_get_prototype(env, made, &proto);
    PutVal(&o, made);
    PutVal(&o, proto);
    /* Swaps the string name for the number 7; made is not read again, so only the status counts. */
    names[0] = num;
    PutNum(&o, vorn_api_create_object_with_properties(env, NULL, names,
                                                      values, 1, &made));
  }
  return o.out;
}

static vopi_value Errors(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value msg, code, num, err, ctor, plain;
  bool b = true;
  vopi_create_string_utf8(env, "boom", VOPI_AUTO_LENGTH, &msg);
  vopi_create_string_utf8(env, "ERR_X", VOPI_AUTO_LENGTH, &code);
  vopi_create_int32(env, 3, &num);
  PutNum(&o, vopi_create_error(env, NULL, num, &err)); /* 3 */
  /* Cleared so that the NULL check after the next call proves that a refused call leaves its
     result alone. */
  err = NULL;
  PutNum(&o, vopi_create_range_error(env, num, msg, &err)); /* 3 */
  PutNum(&o, err == NULL);
  vopi_create_type_error(env, code, msg, &err);
  PutVal(&o, err);
  vopi_is_error(env, err, &b);
  PutNum(&o, b);
  vopi_create_object(env, &plain);
  {
    vopi_value e;
    /* plain is an object but not a function, so instanceof throws. b is true from the is_error
       check above, and recording it again shows what the failed call did to it. */
    vopi_status st = vopi_instanceof(env, err, plain, &b); /* 5 */
    vopi_get_and_clear_last_exception(env, &e);
    PutNum(&o, st);
    PutNum(&o, b);
    PutVal(&o, e);
  }
  /* Reads the error's own constructor for a check that must succeed, the counterpart of the
     failing one above. */
  vopi_get_named_property(env, err, "constructor", &ctor);
  vopi_instanceof(env, err, ctor, &b);
  PutNum(&o, b);
  return o.out;
}

static vopi_value Views(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value ab, sab, dv, ta, buf, arraybuffer;
  void* data;
  size_t len = 0, off = 0;
  vopi_typedarray_type type;
  bool b;
  vopi_create_arraybuffer(env, 10, &data, &ab);
  {
    vopi_value e;
    /* Offset 4 plus 7 bytes makes 11, one more than the 10 bytes of ab. The view made next with 6
       bytes ends exactly at 10 and fits. */
    vopi_status st = vopi_create_dataview(env, 7, ab, 4, &dv); /* 10 */
    vopi_get_and_clear_last_exception(env, &e);
    PutNum(&o, st);
    PutVal(&o, e);
  }
  vopi_create_dataview(env, 6, ab, 4, &dv);
  vopi_get_dataview_info(env, dv, &len, NULL, NULL, &off);
  PutNum(&o, (double)len);
  PutNum(&o, (double)off);
  vopi_create_typedarray(env, vopi_float64_array, 1, ab, 0, &ta);
  vopi_get_typedarray_info(env, ta, &type, &len, NULL, &arraybuffer, &off);
  PutNum(&o, type);
  /* The typed array must hand back the very same buffer object, not another one over the same
     memory. */
  vopi_strict_equals(env, arraybuffer, ab, &b);
  PutNum(&o, b);
  PutNum(&o, vopi_get_arraybuffer_info(env, ta, NULL, NULL)); /* 1 */
  vorn_api_create_sharedarraybuffer(env, 8, NULL, &sab);
  PutNum(&o, vopi_detach_arraybuffer(env, sab)); /* 19 */
  PutNum(&o, vopi_detach_arraybuffer(env, ta));  /* 19 */
  /* ab is detached last because the views above need its bytes; from here on it reports itself
     detached and its length reads 0. */
  PutNum(&o, vopi_detach_arraybuffer(env, ab));  /* 0 */
  vopi_is_detached_arraybuffer(env, ab, &b);
  PutNum(&o, b);
  vopi_get_arraybuffer_info(env, ab, NULL, &len);
  PutNum(&o, (double)len);
  {
    vopi_value ab2;
    void* d2;
    vopi_create_arraybuffer(env, 10, &d2, &ab2);
    /* 4 + 6 reaches exactly the end of the 10 bytes. The 'Q' is stored through d2 only after the
       buffer exists, so seeing it as the buffer's first byte proves that the memory is shared. */
    PutNum(&o, vorn_api_create_buffer_from_arraybuffer(env, ab2, 4, 6, &buf));
    ((char*)d2)[4] = 'Q';
    PutVal(&o, buf);
    /* One byte more, 4 + 7 = 11, runs past the end and is refused. */
    vopi_status st = vorn_api_create_buffer_from_arraybuffer(env, ab2, 4, 7,
                                                             &buf);
    const vopi_extended_error_info* err;
    vopi_get_last_error_info(env, &err);
    /* The error record belongs to the environment and later calls may overwrite it, so its code is
       copied before the exception is cleared. */
    vopi_status recorded = err->error_code;
    vopi_value e;
    vopi_get_and_clear_last_exception(env, &e);
    PutNum(&o, st);
    PutNum(&o, recorded);
    PutVal(&o, e);
  }
  return o.out;
}

static int external_freed = 0;
/* Frees what it is given, so memory registered with it must come from malloc and must not be freed
   elsewhere. */
static void FreeExternal(vorn_api_basic_env env, void* data, void* hint) {
  external_freed++;
  free(data);
}

static vopi_value Externals(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value ext, buf;
  void* got;
  int* p = malloc(sizeof *p);
  /* From here p belongs to ext, and FreeExternal releases it once ext is collected. */
  vopi_create_external(env, p, FreeExternal, NULL, &ext);
  vopi_get_value_external(env, ext, &got);
  PutNum(&o, got == p);
  vopi_value_kind kind;
  vopi_typeof(env, ext, &kind);
  PutNum(&o, kind);
  {
    char* mem = malloc(4);
    memcpy(mem, "wxyz", 4);
    PutNum(&o, vopi_create_external_buffer(env, 4, mem, FreeExternal, NULL,
                                           &buf));
    PutVal(&o, buf);
    char* mem2 = malloc(4);
    PutNum(&o, vopi_create_external_arraybuffer(env, mem2, 4, FreeExternal,
                                                NULL, NULL));
  }
  return o.out;
}

/* Buffers above the largest length: refused with the error pending; the
 * add-on's memory is handed back before the call returns. */
static vopi_value HugeBuffers(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value buf, e1, e2;
  size_t huge = (size_t)1 << 53;
  /* The counter may already include memory from other probes, so only the difference says what
     happened in this one. */
  int before = external_freed;
  vopi_status s1 = vopi_create_buffer(env, huge, NULL, &buf);
  vopi_get_and_clear_last_exception(env, &e1);
  /* One byte is enough for the claimed 2^53, since the length is refused before the contents are
     used. */
  vopi_status s2 = vopi_create_external_buffer(env, huge, malloc(1),
                                               FreeExternal, NULL, &buf);
  /* Read straight after the call, so it counts a finalizer that ran inside it and should be 1. */
  int freed = external_freed - before;
  vopi_get_and_clear_last_exception(env, &e2);
  PutNum(&o, s1);
  PutVal(&o, e1);
  PutNum(&o, s2);
  PutNum(&o, freed);
  PutVal(&o, e2);
  return o.out;
}

static vopi_value ExternalFreed(vopi_env env, vopi_callback_info info) {
  vopi_value v;
  vopi_create_int32(env, external_freed, &v);
  return v;
}

/* External UTF-16 strings use the add-on's buffer in place: its finalizer
 * runs once the string is collected, with the buffer and the hint. */
static int utf16_finalized = 0;
/* Only the address is used, to check that the finalizer gets back the hint it was registered with;
   the 7 is never read. */
static int utf16_hint = 7;
static char16_t* utf16_texts[2];
/* Counts a release only when both the buffer and the hint match, but frees the data in either
   case. */
static void FreeUtf16(vorn_api_basic_env env, void* data, void* hint) {
  if ((data == utf16_texts[0] || data == utf16_texts[1]) && hint == &utf16_hint)
    utf16_finalized++;
  /* a string that outlives the environment is released without one */
  if (env == NULL) {
    /* Written straight to descriptor 2, which needs no environment; the size less 1 leaves out the
       terminator. */
    static const char note[] = "utf16 text freed without an environment\n";
    (void)!write(2, note, sizeof note - 1);
  }
  free(data);
}

static vopi_value ExternalUtf16(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  static const char16_t text[] = {'e', 'x', 0x263A, 't', 0};
  vopi_value s;
  /* Starts as true, so a false in the results must have been stored by the call. */
  bool copied = true;
  /* The text is copied to the heap because FreeUtf16 ends in free, which a static array could not
     go through. Its 10 bytes include the terminator that VOPI_AUTO_LENGTH looks for. */
  utf16_texts[0] = malloc(sizeof text);
  memcpy(utf16_texts[0], text, sizeof text);
  PutNum(&o, vorn_api_create_external_string_utf16(env, utf16_texts[0],
                                                   VOPI_AUTO_LENGTH, FreeUtf16,
                                                   &utf16_hint, &s, &copied));
  PutNum(&o, copied);
  PutVal(&o, s);
  PutNum(&o, utf16_finalized);
  /* an empty text is never used: released before the call returns */
  {
    int before = utf16_finalized;
    /* The single unit is left unset, which is fine because the length passed is 0 and nothing
       reads it. */
    char16_t* empty = malloc(sizeof(char16_t));
    utf16_texts[1] = empty;
    copied = true;
    PutNum(&o, vorn_api_create_external_string_utf16(env, empty, 0, FreeUtf16,
                                                     &utf16_hint, &s, &copied));
    PutNum(&o, copied);
    PutVal(&o, s);
    PutNum(&o, utf16_finalized - before);
  }
  return o.out;
}

static vopi_value Utf16Finalized(vopi_env env, vopi_callback_info info) {
  vopi_value v;
  vopi_create_int32(env, utf16_finalized, &v);
  return v;
}

/* make_callback with and without an async context, in a callback scope. */
static vopi_value Callbacks(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  vopi_value fn = Arg(env, info, 0), recv, name, result;
  vopi_async_context ctx;
  vopi_callback_scope scope;
  vopi_create_object(env, &recv);
  vopi_create_string_utf8(env, "probe", VOPI_AUTO_LENGTH, &name);
  /* No async context here; the same function then runs again within ctx, so the test can compare
     both results. */
  PutNum(&o, vopi_make_callback(env, NULL, recv, fn, 0, NULL, &result));
  PutVal(&o, result);
  PutNum(&o, vopi_async_init(env, NULL, name, &ctx));
  PutNum(&o, vopi_make_callback(env, ctx, recv, fn, 0, NULL, &result));
  PutVal(&o, result);
  PutNum(&o, vopi_open_callback_scope(env, NULL, ctx, &scope));
  PutNum(&o, vopi_close_callback_scope(env, scope));
  /* A second close of the same scope must be refused, and ctx is destroyed only after that. */
  PutNum(&o, vopi_close_callback_scope(env, scope)); /* 14 */
  PutNum(&o, vopi_async_destroy(env, ctx));
  return o.out;
}

static void Collected(vorn_api_basic_env env, void* data, void* hint) {
  /* may call a guarded function: fatal only for the experimental version */
  vopi_value v;
  vopi_create_object(env, &v);
}

static vopi_value GuardInGc(vopi_env env, vopi_callback_info info) {
  /* The objects become unreachable on return, so Collected runs for them in a later garbage
     collection and not during this call. */
  for (int i = 0; i < 100; i++) {
    vopi_value obj;
    vopi_create_object(env, &obj);
    vopi_add_finalizer(env, obj, NULL, Collected, NULL, NULL);
  }
  return NULL;
}

static vopi_value InstanceData(vopi_env env, vopi_callback_info info) {
  Out o = Begin(env);
  /* Starts as a non-NULL pointer, so a recorded 1 proves that the call stored NULL. That holds
     only for the first run in an environment: a second run would find &second and record 0. */
  void* data = (void*)1;
  static int first = 1, second = 2;
  vopi_get_instance_data(env, &data);
  PutNum(&o, data == NULL);
  vopi_set_instance_data(env, &first, NULL, NULL);
  /* Replaces the first pointer, so the value read back is 2. Both variables are static because the
     environment keeps the pointer after this function returns. */
  vopi_set_instance_data(env, &second, NULL, NULL);
  vopi_get_instance_data(env, &data);
  PutNum(&o, *(int*)data);
  int64_t a, b;
  vopi_adjust_external_memory(env, 1024, &a);
  vopi_adjust_external_memory(env, -1024, &b);
  /* Each call reports the new total, so the difference is 1024 whatever the total was before: from
     5000, a is 6024 and b is 5000. */
  PutNum(&o, (double)(a - b));
  return o.out;
}

/* Puts fn in the method slot, the third field, and leaves the getter, setter and value empty. */
#define M(name, fn) \
  {name, NULL, fn, NULL, NULL, NULL, vopi_default_method, NULL}

VOPI_MODULE_INIT {
  vopi_property_descriptor props[] = {
      M("strings", Strings),
      M("bigints", BigInts),
      M("props", Props),
      M("define", Define),
      M("errors", Errors),
      M("views", Views),
      M("externals", Externals),
      M("externalFreed", ExternalFreed),
      M("callbacks", Callbacks),
      M("guardInGc", GuardInGc),
      M("instanceData", InstanceData),
      M("hugeBuffers", HugeBuffers),
      M("externalUtf16", ExternalUtf16),
      M("utf16Finalized", Utf16Finalized),
  };
  vopi_define_properties(env, exports, sizeof props / sizeof props[0], props);
  return exports;
}

// als-probe: can a SpiderMonkey 102 embedder carry an "async context" value
// across await / .then, using the value current when the reaction was CREATED?
// Route A: allocation-metadata builder tags PromiseReactionRecord objects with
// the
//          current frame; the JobQueue reads the tag back in enqueuePromiseJob.
// Route B: getIncumbentGlobal returns something other than the main global.
// Route C: getIncumbentGlobal returns a global of the frame's own (a realm in
//          the main global's compartment, made when a reaction is first
//          created under that frame, kept in the frame); enqueuePromiseJob
//          reads the frame back from the incumbent global's reserved slot.
// Modes: base | A | B | B2 | C | classes   (tests)
//        bench <await|then|alloc|frames|realms> N <0|1|2|3>  (3 = route C)
#include <js/BuildId.h>
#include <js/CompilationAndEvaluation.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/GCVector.h>
#include <js/HeapAPI.h>
#include <js/Initialization.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/Utility.h>
#include <js/Wrapper.h>
#include <jsapi.h>
#include <jsfriendapi.h>
#include <valgrind/callgrind.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Runs small promise scripts in a SpiderMonkey context and prints which frame each continuation
// sees. Scripts change curFrame through natives; when a promise settles, Queue stores each job
// with a frame picked by the active route, and runJobs puts that frame in place around the call.
// Route A records the frame on the reaction object at allocation, while route C carries it in the
// incumbent global. main has to set up the roots, the queue and the natives before a script runs,
// and to release them before the context goes. The bench mode times the same machinery and reports
// collections and memory.
static bool BuildId(JS::BuildIdCharVector* v) {
  const char id[] = "als-probe";
  return v->append(id, sizeof id - 1);
}
static JSClass global_class = {"global", JSCLASS_GLOBAL_FLAGS,
                               &JS::DefaultGlobalClassOps};
// Route C: one global per frame; slot 0 of the global holds its frame.
static JSClass frame_global_class = {"FrameGlobal",
                                     JSCLASS_GLOBAL_FLAGS_WITH_SLOTS(1),
                                     &JS::DefaultGlobalClassOps};
// Switches both ends of route C at once: which global getIncumbentGlobal hands out, and where
// enqueuePromiseJob looks for the frame.
static bool routeC = false;
static long realmsMade = 0;
static JSContext* cx;
static std::string mode = "A";
static double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- the embedder's "current frame" --------------------------------------
static JS::PersistentRootedObject*
    curFrame;  // plain object {name: ...} or null
// This pointer and its neighbours refer to roots that are locals of main, so they may be used only
// while that block is running.
static JS::PersistentRootedObject* mainGlobal;
static JS::PersistentRootedObject* otherGlobal;  // route B2
// Holds just the latest promise from makeP; a second makeP call redirects later resolveP and
// rejectP calls to the new one.
static JS::PersistentRootedObject* pending;  // promise resolveP/rejectP settle

// Gives a printable name for a frame: null reads as "none", and a frame whose name is missing or
// not a string reads as "?". The frame is rooted first because the property read can trigger a
// collection.
static std::string frameName(JSObject* f) {
  if (!f) return "none";
  JS::RootedObject o(cx, f);
  JS::RootedValue v(cx);
  if (!JS_GetProperty(cx, o, "name", &v) || !v.isString()) return "?";
  JS::UniqueChars s =
      JS_EncodeStringToUTF8(cx, JS::RootedString(cx, v.toString()));
  return s ? s.get() : "?";
}

// ---- route A: allocation metadata builder --------------------------------
static const JSClass* reactionClass = nullptr;
static bool traceClasses = false;
static bool neverTag = false;  // bench builder=2: installed, never attaches
static std::map<std::string, int> seenClasses;
static long builderCalls = 0, tagged = 0;
// The engine calls build as it allocates objects and keeps the returned object as metadata of the
// new one. Tagging at allocation fixes the frame at the moment the reaction is created; by the
// time the promise settles, curFrame may be a different one.
struct FrameBuilder : js::AllocationMetadataBuilder {
  JSObject* build(JSContext*, JS::HandleObject obj,
                  js::AutoEnterOOMUnsafeRegion&) const override {
    builderCalls++;
    const JSClass* c = JS::GetClass(obj);
    // Counted before the filters below, so the trace lists classes other than reaction records
    // too.
    if (traceClasses) seenClasses[c->name]++;
    if (neverTag) return nullptr;
    // The class is matched by name until the first hit and by pointer from then on, which spares
    // later allocations the string compare.
    if (!reactionClass) {
      if (strcmp(c->name, "PromiseReactionRecord") != 0) return nullptr;
      reactionClass = c;
    } else if (c != reactionClass)
      return nullptr;
    // Goes up even when no frame is current, so it counts the reaction records that reached this
    // point, not those that received a frame.
    tagged++;
    return curFrame->get();  // may be nullptr: nothing attached
  }
};
static FrameBuilder frameBuilder;

// ---- the job queue ---------------------------------------------------------
static long incumbentCalls = 0;
static bool routeA = false;  // read tags back in enqueuePromiseJob
static std::vector<std::string> enqueueNotes;
// The frame's global, made on first use and kept as property "g" of the
// frame (the probe's frames are plain objects).
static JSObject* globalForFrame(JSContext* cx) {
  JSObject* f = curFrame->get();
  // With no frame set, the global of the current realm is the answer. Unless its class is
  // frame_global_class, enqueuePromiseJob takes it to mean that there was no frame.
  if (!f) return JS::CurrentGlobalOrNull(cx);
  JS::RootedObject frame(cx, f);
  JS::RootedValue v(cx);
  if (!JS_GetProperty(cx, frame, "g", &v)) return nullptr;
  // Reusing the stored global keeps the cost at one realm for each frame: ten reactions under one
  // frame make one realm, ten frames with one reaction each make ten.
  if (v.isObject()) return &v.toObject();
  JS::RealmOptions options;
  // Realms that share a compartment can refer to each other's objects directly, without wrappers.
  // The frame can therefore sit in the new global's slot, and the global on the frame, as plain
  // references.
  options.creationOptions().setExistingCompartment(mainGlobal->get());
  JS::RootedObject g(cx,
                     JS_NewGlobalObject(cx, &frame_global_class, nullptr,
                                        JS::DontFireOnNewGlobalHook, options));
  if (!g) return nullptr;
  realmsMade++;
  // The engine keeps the first JSCLASS_GLOBAL_SLOT_COUNT slots of a global for itself, so this
  // index is the one extra slot requested by frame_global_class. Frame and global now point at
  // each other; the collector can still free the pair once nothing else reaches it.
  JS::SetReservedSlot(g, JSCLASS_GLOBAL_SLOT_COUNT, JS::ObjectValue(*frame));
  v.setObject(*g);
  if (!JS_SetProperty(cx, frame, "g", v)) return nullptr;
  return g;
}

// The promise job queue given to the engine. Entries are flat pairs: the job at index i and its
// frame, or null, at i + 1. The persistent root keeps waiting jobs and their frames alive through
// collections.
struct Queue : JS::JobQueue {
  JS::PersistentRooted<JS::GCVector<JS::Value, 0, js::SystemAllocPolicy>>
      q;  // job, tag, job, tag...
  bool draining = false;
  explicit Queue(JSContext* cx) : q(cx) {}
  // The engine asks for this when a reaction is created, and passes the global it derives from the
  // answer to enqueuePromiseJob when the reaction fires. That round trip is what routes B and C
  // use to carry something from creation to settlement.
  JSObject* getIncumbentGlobal(JSContext* cx) override {
    incumbentCalls++;
    if (mode == "B")
      return curFrame->get() ? curFrame->get() : mainGlobal->get();
    // B2 separates just two cases: under a frame named A the second global is returned, and the
    // notes taken at enqueue show whether it comes back.
    if (mode == "B2" && frameName(curFrame->get()) == "A")
      return otherGlobal->get();
    if (routeC) return globalForFrame(cx);
    return JS::CurrentGlobalOrNull(cx);
  }
  // Picks a frame for the job and stores the two together. The starting choice is the frame
  // current now, at settlement; routes A and C replace it with the one recorded at creation. In
  // test 1 the await happens under A and resolveP is called under B, so the starting choice is B
  // and the recorded one is A. src names the source for the VERBOSE trace.
  bool enqueuePromiseJob(JSContext* cx, JS::HandleObject promise,
                         JS::HandleObject job, JS::HandleObject allocationSite,
                         JS::HandleObject incumbentGlobal) override {
    JSObject* tag = curFrame->get();  // today's behaviour: frame current at
                                      // enqueue (resolution) time
    const char* src = "enqueue-time";
    // Slot 0 of a reaction job holds its reaction record, but that layout is internal to the
    // engine. The object test and the class compare filter out jobs of other kinds, which keep the
    // frame current at enqueue.
    if (routeA && js::FunctionHasNativeReserved(job)) {
      const JS::Value& slot = js::GetFunctionNativeReserved(job, 0);
      if (slot.isObject()) {
        // The record may sit behind a wrapper if it belongs to another compartment. The metadata
        // hangs on the record itself, so the wrapper has to come off before the class and metadata
        // are read.
        JSObject* rec = js::UncheckedUnwrap(&slot.toObject());
        if (JS::GetClass(rec) == reactionClass) {
          // A record without metadata leaves tag at the enqueue-time frame; only src tells that
          // case apart.
          if (JSObject* t = js::GetAllocationMetadata(rec)) {
            tag = t;
            src = "reaction-metadata";
          } else
            src = "reaction-without-metadata";
        }
      }
    }
    // If the engine passes no incumbent global, the enqueue-time frame stays in place.
    if (routeC && incumbentGlobal) {
      if (JS::GetClass(incumbentGlobal) == &frame_global_class) {
        // toObject needs an object in the slot. globalForFrame fills it before it stores the
        // global on the frame or returns it.
        tag = &JS::GetReservedSlot(incumbentGlobal, JSCLASS_GLOBAL_SLOT_COUNT)
                   .toObject();
        src = "incumbent-global";
      } else {
        // Clearing the tag differs from route A, where a record without metadata falls back to the
        // enqueue-time frame; here the job runs with no frame.
        tag = nullptr;  // made with no frame current
        src = "incumbent-global (none)";
      }
    }
    if (mode == "B" || mode == "B2") {
      char b[200];
      snprintf(b, sizeof b, "enqueue: incumbentGlobal=%s",
               !incumbentGlobal                       ? "null"
               : incumbentGlobal == mainGlobal->get() ? "main global"
               : (otherGlobal && incumbentGlobal == otherGlobal->get())
                   ? "other global (B2's)"
               : incumbentGlobal == curFrame->get()
                   ? "the frame object itself"
                   : JS::GetClass(incumbentGlobal)->name);
      enqueueNotes.push_back(b);
    }
    if (getenv("VERBOSE"))
      fprintf(stderr, "  [enqueue tag=%s via %s]\n", frameName(tag).c_str(),
              src);
    // A missing frame is stored as a null value, since each job has to take two entries for the
    // pairing to hold.
    return q.append(JS::ObjectValue(*job)) &&
           q.append(tag ? JS::ObjectValue(*tag) : JS::NullValue());
  }
  // Runs jobs in the order they were queued until none are left. Each pass moves the whole of q
  // into a local batch, so jobs added by a running job wait for the next pass. With three jobs
  // queued, of which the first adds a fourth, the first batch holds six values and the fourth job
  // runs in a second batch of two.
  void runJobs(JSContext* cx) override {
    // A nested call returns at once; the outer loop picks up whatever is still queued, which keeps
    // the order.
    if (draining) return;
    draining = true;
    JS::RootedObject job(cx), saved(cx);
    JS::RootedValue rv(cx);
    JS::RootedVector<JS::Value> batch(cx);
    static int threw = 0;
    while (
        !q.empty()) {  // run in FIFO batches so finished jobs can be collected
      batch.clear();
      // q is cleared only after the copy has succeeded; if it fails, the loop ends with the jobs
      // still in q.
      if (!batch.appendAll(q)) break;
      q.clear();
      for (size_t i = 0; i < batch.length(); i += 2) {
        job = &batch[i].toObject();
        // Kept in a root because the call below can collect, and once curFrame is changed nothing
        // else may hold the old frame.
        saved = curFrame->get();
        curFrame->set(batch[i + 1].isObject() ? &batch[i + 1].toObject()
                                              : nullptr);
        {
          // Jobs can come from different realms, so each one runs in the realm of its own
          // function.
          JSAutoRealm ar(cx, job);
          if (!JS::Call(cx, JS::UndefinedHandleValue, job,
                        JS::HandleValueArray::empty(), &rv)) {
            JS::RootedValue exn(cx);
            bool had = JS_GetPendingException(cx, &exn);
            // Left pending, the exception would still be set when the next job is called. threw is
            // static, so three messages is the limit for the whole process, not for one drain.
            JS_ClearPendingException(cx);
            if (threw++ < 3)
              fprintf(stderr, "job threw (%s)\n",
                      had ? "exception" : "uncatchable/OOM");
          }
        }
        // Done after success and failure alike. A job may call setFrame itself, as the loop in
        // test 3e does, and without this step its frame would leak into whatever runs next.
        curFrame->set(saved);
      }
    }
    draining = false;
  }
  bool empty() const override { return q.empty(); }
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override {
    return nullptr;
  }
};
static Queue* queue;

// ---- natives
// -----------------------------------------------------------------
static bool SetFrame(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs a = JS::CallArgsFromVp(argc, vp);
  // Each call makes a new object, even for a name used before. Two setFrame('A') calls are two
  // frames, and under route C each gets its own realm once it creates a reaction.
  JS::RootedObject f(cx, JS_NewPlainObject(cx));
  if (!f || !JS_SetProperty(cx, f, "name", a.get(0))) return false;
  curFrame->set(f);
  a.rval().setUndefined();
  return true;
}
static bool GetFrame(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs a = JS::CallArgsFromVp(argc, vp);
  std::string n = frameName(curFrame->get());
  JSString* s = JS_NewStringCopyZ(cx, n.c_str());
  if (!s) return false;
  a.rval().setString(s);
  return true;
}
static bool Log(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs a = JS::CallArgsFromVp(argc, vp);
  for (unsigned i = 0; i < a.length(); i++) {
    JS::RootedString s(cx, JS::ToString(cx, a[i]));
    if (!s) return false;
    JS::UniqueChars c = JS_EncodeStringToUTF8(cx, s);
    printf("%s%s", i ? " " : "    ", c.get());
  }
  printf("\n");
  a.rval().setUndefined();
  return true;
}
// Makes a pending promise with no executor and remembers it, so that a script can settle it later,
// under another frame, through resolveP or rejectP.
static bool MakeP(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs a = JS::CallArgsFromVp(argc, vp);
  JSObject* p = JS::NewPromiseObject(cx, nullptr);
  if (!p) return false;
  pending->set(p);
  a.rval().setObject(*p);
  return true;
}
// Reactions already waiting on the promise are queued during this call, so the frame current here
// is the one enqueuePromiseJob starts from. The jobs themselves run later, in runJobs.
static bool ResolveP(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs a = JS::CallArgsFromVp(argc, vp);
  a.rval().setUndefined();
  return JS::ResolvePromise(cx, *pending, a.get(0));
}
static bool RejectP(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs a = JS::CallArgsFromVp(argc, vp);
  a.rval().setUndefined();
  return JS::RejectPromise(cx, *pending, a.get(0));
}
static bool Gc(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS_GC(cx);
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}
// The counts are filled by FrameBuilder::build, so tracing shows something only when that builder
// is installed. Clearing them here makes each traceOn start a new measurement.
static bool TraceOn(JSContext* cx, unsigned argc, JS::Value* vp) {
  traceClasses = true;
  seenClasses.clear();
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}
static bool TraceOff(JSContext* cx, unsigned argc, JS::Value* vp) {
  traceClasses = false;
  for (auto& [n, c] : seenClasses)
    printf("    class %-28s x%d\n", n.c_str(), c);
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}
// Tells whether an object is still in the young generation; a value that is not an object gives
// false. The alloc benchmark reports the answer in its check field.
static bool InNursery(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs a = JS::CallArgsFromVp(argc, vp);
  a.rval().setBoolean(a.get(0).isObject() &&
                      js::gc::IsInsideNursery(&a.get(0).toObject()));
  return true;
}

// Compiles and runs a script in the current realm and reports a thrown error on stderr. The source
// is borrowed, not copied into the engine's ownership, so src must stay alive during the call.
// Promise jobs do not run here; callers follow up with drain.
static bool Eval(const char* name, const std::string& src) {
  JS::CompileOptions co(cx);
  co.setFileAndLine(name, 1);
  JS::SourceText<mozilla::Utf8Unit> st;
  if (!st.init(cx, src.data(), src.size(), JS::SourceOwnership::Borrowed))
    return false;
  JS::RootedValue rv(cx);
  if (!JS::Evaluate(cx, co, st, &rv)) {
    JS::RootedValue exn(cx);
    JS_GetPendingException(cx, &exn);
    // Cleared before the conversion to a string, which can run script of its own and should not
    // start with an error pending.
    JS_ClearPendingException(cx);
    JS::RootedString s(cx, JS::ToString(cx, exn));
    JS::UniqueChars c = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
    fprintf(stderr, "eval failed (%s): %s\n", name, c ? c.get() : "?");
    return false;
  }
  return true;
}
static void drain() { queue->runJobs(cx); }

// want is printed beside the real output for a person to compare; the exit code does not depend on
// it.
struct Test {
  const char* name;
  const char* want;
  const char* src;
};
// Most scripts follow one pattern: create a reaction under A, switch to B, then settle. They run
// in order in one global scope, so top-level names persist: 3g' relies on res from 3g, and two
// tests cannot declare the same name with let or const.
static const Test tests[] = {
    {"1 await p, resolved later from B", "f: A",
     "setFrame('A'); async function f(){ await p; log('f:', getFrame()); } "
     "f(); setFrame('B'); resolveP();"},
    {"2 p.then, resolved later from B", "then: A",
     "setFrame('A'); p.then(()=>log('then:', getFrame())); setFrame('B'); "
     "resolveP();"},
    {"2b then chained from another frame", "first: A / second: C",
     "setFrame('A'); const p2 = p.then(()=>log('first:', getFrame())); "
     "setFrame('C'); p2.then(()=>log('second:', getFrame())); setFrame('B'); "
     "resolveP();"},
    {"2c p.catch, rejected later from B", "catch: A / try-await: A",
     "setFrame('A'); p.catch(()=>log('catch:', getFrame())); (async()=>{ try { "
     "await p } catch(e) { log('try-await:', getFrame()); } })(); "
     "setFrame('B'); rejectP(1);"},
    {"3a nested awaits", "g: A / f: A",
     "setFrame('A'); async function g(){ await p; log('g:', getFrame()); } "
     "async function f(){ await g(); log('f:', getFrame()); } f(); "
     "setFrame('B'); resolveP();"},
    {"3b same promise awaited from two frames", "a: A / c: C",
     "async function f(t){ await p; log(t+':', getFrame()); } setFrame('A'); "
     "f('a'); setFrame('C'); f('c'); setFrame('B'); resolveP();"},
    {"3c await on already-resolved promise", "A",
     "setFrame('A'); (async()=>{ await Promise.resolve(1); log('resolved:', "
     "getFrame()); await 5; log('plain value:', getFrame()); })(); "
     "setFrame('B');"},
    {"3d await in a loop, promises resolved from B", "iter 0..2: A",
     "const ds=[0,1,2].map(()=>{ let r; const pr=new Promise(x=>r=x); return "
     "[pr,r]; });"
     "setFrame('A'); (async()=>{ for (let i=0;i<3;i++){ await ds[i][0]; "
     "log('iter', i, getFrame()); } })(); setFrame('B'); "
     "ds.forEach(d=>d[1]());"},
    {"3e loop that changes frame each iteration", "iter i: Ai",
     "setFrame('X'); (async()=>{ for (let i=0;i<3;i++){ setFrame('A'+i); await "
     "p; log('iter', i, getFrame()); } })(); setFrame('B'); resolveP();"},
    {"3f Promise.all", "await-all: A / all.then: A",
     "let rq; const q=new Promise(r=>rq=r); setFrame('A'); (async()=>{ await "
     "Promise.all([p,q]); log('await-all:', getFrame()); })();"
     "Promise.all([p,q]).then(()=>log('all.then:', getFrame())); "
     "setFrame('B'); resolveP(); rq();"},
    {"3g thenable object", "in then: A / after: A",
     "let res; setFrame('A'); (async()=>{ await { then(r){ log('in then:', "
     "getFrame()); res=r; } }; log('after:', getFrame()); })(); "
     "setFrame('B');"},
    {"3g' (continued: thenable resolved from C)", "after: A",
     "setFrame('C'); res(1);"},
    {"3h async generator + for await", "gen: A / loop: A x2 / done: A",
     "async function* gen(){ await p; log('gen after await:', getFrame()); "
     "yield 1; yield 2; } setFrame('A');"
     "(async()=>{ for await (const x of gen()) log('loop got', x, getFrame()); "
     "log('done:', getFrame()); })(); setFrame('B'); resolveP();"},
    {"3i GC (minor+major) between await and resolve", "f: A",
     "setFrame('A'); (async()=>{ await p; log('f:', getFrame()); })(); "
     "setFrame('B'); for (let i=0;i<1000;i++) ({}); gc(); gc(); resolveP();"},
};

static int runTests() {
  // Declared once with var, so that each test can assign a new promise to it.
  Eval("prelude", "var p;");
  bool onlyClasses = mode == "classes";
  if (onlyClasses) {
    // which classes are allocated by an await and by .then?
    printf("## classes allocated between `await p` and its continuation\n");
    // traceOff comes after the await, so this list covers the whole way from the await through
    // settlement to the continuation.
    Eval("c0",
         "p = makeP(); setFrame('A'); async function cf(){ traceOn(); await p; "
         "traceOff(); } cf(); setFrame('B'); resolveP();");
    drain();
    printf("## classes allocated by `p.then(fn)` alone\n");
    Eval("c1", "p = makeP(); traceOn(); p.then(()=>0); traceOff();");
    printf(
        "## classes allocated by `await p` on a pending p (await expression "
        "only)\n");
    // Prints two lists. The first covers calling an async function that awaits nothing. The second
    // traceOn then clears the counts, and the outer traceOff runs as soon as the function
    // suspends, so the second list covers the await alone.
    Eval("c2",
         "p = makeP(); (async()=>{ traceOn(); const x = p; const y = "
         "(async()=>0)(); traceOff(); traceOn(); await p; })(); traceOff();");
    return 0;
  }
  for (const Test& t : tests) {
    if (getenv("ONLY") && !strstr(t.name, getenv("ONLY"))) continue;
    // Test 3g' gets no new promise because it continues 3g: its name has '3' at index 0 and an
    // apostrophe at index 2. Setting ONLY=3g selects both, which 3g' needs to find res.
    if (t.name[0] != '3' || t.name[2] != '\'') Eval("mk", "p = makeP();");
    printf("### %s  (want %s)\n", t.name, t.want);
    incumbentCalls = 0;
    enqueueNotes.clear();
    // Puts the heading out ahead of anything the script writes to stderr, and keeps it if the
    // process dies during the test.
    fflush(stdout);
    Eval(t.name, t.src);
    drain();
    if (mode == "B" || mode == "B2") {
      printf("    getIncumbentGlobal calls: %ld\n", incumbentCalls);
      std::map<std::string, int> m;
      for (auto& n : enqueueNotes) m[n]++;
      for (auto& [n, c] : m) printf("    %s  x%d\n", n.c_str(), c);
    }
    fflush(stdout);
    // Otherwise the last frame of this test would still be current when the next one starts.
    curFrame->set(nullptr);
  }
  printf("builder calls %ld, reaction records tagged %ld\n", builderCalls,
         tagged);
  return 0;
}

// Takes the second field of statm, the resident set in pages, and converts it for pages of 4 KiB:
// 1000 pages give 4000. An unreadable file gives 0.
static long rssKiB() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * 4;
}

// Times one workload under a chosen builder: 0 installs nothing, 1 tags reaction records, 2
// installs the builder but attaches nothing, 3 selects route C. An unknown workload name returns 1
// before the timed part.
static int bench(const char* which, long n, int builder) {
  if (builder == 3) {
    routeC = true;
    // Route C needs no metadata builder, so the block below is skipped. The report then prints
    // builder=0, and the count of realms made is what shows that route C was active.
    builder = 0;
  }
  if (builder) {
    js::SetAllocationMetadataBuilder(cx, &frameBuilder);
    routeA = true;
    // With builder 2, build returns before it sets reactionClass, so no record matches in
    // enqueuePromiseJob and jobs keep the enqueue-time frame. The cost of the hook and the lookup
    // remains.
    neverTag = builder == 2;
  }
  Eval("f", "setFrame('A');");
  char src[1024];
  if (!strcmp(which, "await"))
    snprintf(src, sizeof src,
             "var done=0; (async function(){ for (let i=0;i<%ld;i++) await "
             "null; done=1; })();",
             n);
  else if (!strcmp(which, "then"))
    snprintf(src, sizeof src,
             "var cnt=0; for (let i=0;i<%ld;i++) new "
             "Promise(r=>r()).then(()=>{cnt++}).then(()=>{cnt++});",
             n);
  else if (!strcmp(which, "frames"))
    // A new frame for each await of a promise settled later from frame B:
    // what a server does once per request.
    snprintf(src, sizeof src,
             "var done=0; (async function(){ for (let i=0;i<%ld;i++) { "
             "setFrame('A'); const q = makeP(); setFrame('B'); "
             "Promise.resolve().then(()=>resolveP()); setFrame('A'); await q; "
             "} done=1; })();",
             n);
  else if (!strcmp(which, "realms"))
    // N frames, each with a reaction on a pending promise kept alive: what
    // N requests waiting at once hold.
    snprintf(
        src, sizeof src,
        "var done=0, keep=[]; for (let i=0;i<%ld;i++) { setFrame('A'+i); const "
        "q = new Promise(()=>{}); q.then(()=>0); keep.push(q); } gc(); done=1;",
        n);
  else if (!strcmp(which, "alloc"))
    snprintf(
        src, sizeof src,
        "function mk(i){ return {x:i,y:i}; } var s=0; for (let i=0;i<%ld;i++){ "
        "const o=mk(i); s+=o.x; } var nurs=inNursery(mk(1));",
        n);
  else
    return 1;
  // The baselines are read after the builder and first frame are set up, so the differences cover
  // only the script and its jobs.
  long rss0 = rssKiB();
  uint32_t min0 = JS_GetGCParameter(cx, JSGC_MINOR_GC_NUMBER),
           maj0 = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
  // Outside valgrind these macros do nothing. Under callgrind they allow a run started with
  // instrumentation off to leave out engine start-up.
  CALLGRIND_START_INSTRUMENTATION;
  double t0 = now_ms();
  Eval(which, src);
  // The await and frames loops advance only as jobs run, so the drain belongs inside the timed
  // span.
  drain();
  double t = now_ms() - t0;
  CALLGRIND_STOP_INSTRUMENTATION;
  JS::RootedValue v(cx);
  JS::RootedObject g(cx, mainGlobal->get());
  printf("realms made %ld, resident memory grew %ld KiB\n", realmsMade,
         rssKiB() - rss0);
  // Reads back a variable that shows whether the script finished. done should be 1, and cnt should
  // be 2n because each promise has two callbacks: n=1000 gives 2000. For alloc, nurs says where a
  // fresh object landed.
  JS_GetProperty(cx, g,
                 !strcmp(which, "await") || !strcmp(which, "frames") ||
                         !strcmp(which, "realms")
                     ? "done"
                 : !strcmp(which, "then") ? "cnt"
                                          : "nurs",
                 &v);
  // The collection counts are differences from the baselines. The string made by to_string lives
  // until the whole printf call ends, so its c_str pointer is valid there.
  printf(
      "%s n=%ld builder=%d ms=%.1f minorGC=%u majorGC=%u check=%s "
      "builderCalls=%ld tagged=%ld\n",
      which, n, builder, t, JS_GetGCParameter(cx, JSGC_MINOR_GC_NUMBER) - min0,
      JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER) - maj0,
      v.isInt32()     ? std::to_string(v.toInt32()).c_str()
      : v.isBoolean() ? (v.toBoolean() ? "inNursery" : "tenured")
                      : "?",
      builderCalls, tagged);
  return 0;
}

// The first argument selects the mode, with A as the default. The bench mode expects three more:
// workload, N and builder.
int main(int argc, char** argv) {
  if (argc > 1) mode = argv[1];
  JS::SetProcessBuildIdOp(BuildId);
  if (!JS_Init()) return 1;
  cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  // Self-hosted code has to be ready before the first global is created.
  if (!cx || !JS::InitSelfHostedCode(cx)) return 1;
  JS_SetGCParameter(cx, JSGC_MAX_BYTES, 0xffffffff);
  if (getenv("ASYNCSTACK0")) JS::ContextOptionsRef(cx).setAsyncStack(false);
  int rc = 0;
  {
    // The inner block ends these roots before JS_DestroyContext, since persistent roots must not
    // outlive their context.
    JS::PersistentRootedObject frame(cx), mg(cx), og(cx), pend(cx);
    curFrame = &frame;
    mainGlobal = &mg;
    otherGlobal = &og;
    pending = &pend;
    queue = new Queue(cx);
    JS::SetJobQueue(cx, queue);
    JS::RealmOptions opts;
    mg = JS_NewGlobalObject(cx, &global_class, nullptr, JS::FireOnNewGlobalHook,
                            opts);
    if (!mg) return 1;
    // Only B2 fills og; in the other modes it stays null.
    if (mode == "B2") {
      JS::RealmOptions o2;
      og = JS_NewGlobalObject(cx, &global_class, nullptr,
                              JS::FireOnNewGlobalHook, o2);
      {
        // Standard classes are set up in the current realm, so og's realm is entered for this step
        // and left again at the closing brace.
        JSAutoRealm ar2(cx, og);
        JS::InitRealmStandardClasses(cx);
      }
    }
    // Stays in force to the end of the block; Eval and the natives depend on mg's realm being
    // current.
    JSAutoRealm ar(cx, mg);
    if (!JS::InitRealmStandardClasses(cx)) return 1;
    JS_DefineFunction(cx, mg, "setFrame", SetFrame, 1, 0);
    JS_DefineFunction(cx, mg, "getFrame", GetFrame, 0, 0);
    JS_DefineFunction(cx, mg, "log", Log, 0, 0);
    JS_DefineFunction(cx, mg, "makeP", MakeP, 0, 0);
    JS_DefineFunction(cx, mg, "resolveP", ResolveP, 1, 0);
    JS_DefineFunction(cx, mg, "rejectP", RejectP, 1, 0);
    JS_DefineFunction(cx, mg, "gc", Gc, 0, 0);
    JS_DefineFunction(cx, mg, "traceOn", TraceOn, 0, 0);
    JS_DefineFunction(cx, mg, "traceOff", TraceOff, 0, 0);
    JS_DefineFunction(cx, mg, "inNursery", InNursery, 1, 0);
    if (mode == "C") routeC = true;
    if (mode == "A" || mode == "classes") {
      // The builder belongs to the current realm, so this has to follow JSAutoRealm. Installing it
      // after the standard classes and natives keeps their allocations out of builderCalls.
      js::SetAllocationMetadataBuilder(cx, &frameBuilder);
      routeA = true;
    }
    if (mode == "bench")
      rc = bench(argv[2], atol(argv[3]), atoi(argv[4]));
    else
      rc = runTests();
    curFrame->set(nullptr);
    delete queue;  // PersistentRooted inside must die before the context
    // The context still holds the address of the deleted queue, so it is dropped before tear-down
    // goes on.
    JS::SetJobQueue(cx, nullptr);
  }
  JS_DestroyContext(cx);
  JS_ShutDown();
  return rc;
}

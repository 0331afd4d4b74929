;; A one-page reactor: each export calls one WASI import with the guest's
;; raw integers, so a script can drive the import table from inside wasm.
(module
  (import "wasi_snapshot_preview1" "path_open"
    (func $path_open (param i32 i32 i32 i32 i32 i64 i64 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_write"
    (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_read"
    (func $fd_read (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "clock_time_get"
    (func $clock_time_get (param i32 i64 i32) (result i32)))
  (import "wasi_snapshot_preview1" "poll_oneoff"
    (func $poll_oneoff (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "fd_close"
    (func $fd_close (param i32) (result i32)))
  (memory (export "memory") 1)
  (global $initialized (export "initialized") (mut i32) (i32.const 0))
  (func (export "_initialize") (global.set $initialized (i32.const 1)))
  ;; Opens a path below descriptor 3 for reading; the new descriptor goes
  ;; to offset 1024.
  (func (export "open") (param $path i32) (param $len i32) (param $follow i32) (result i32)
    (call $path_open (i32.const 3) (local.get $follow) (local.get $path) (local.get $len)
      (i32.const 0) (i64.const 0x0fffffff) (i64.const 0x0fffffff) (i32.const 0)
      (i32.const 1024)))
  (func (export "write") (param i32 i32 i32 i32) (result i32)
    (call $fd_write (local.get 0) (local.get 1) (local.get 2) (local.get 3)))
  (func (export "read") (param i32 i32 i32 i32) (result i32)
    (call $fd_read (local.get 0) (local.get 1) (local.get 2) (local.get 3)))
  (func (export "clock") (param $id i32) (param $out i32) (result i32)
    (call $clock_time_get (local.get $id) (i64.const 1) (local.get $out)))
  (func (export "poll") (param i32 i32 i32 i32) (result i32)
    (call $poll_oneoff (local.get 0) (local.get 1) (local.get 2) (local.get 3)))
  (func (export "close") (param i32) (result i32)
    (call $fd_close (local.get 0)))
  ;; A million clock calls, for the benchmark.
  (func (export "clocks") (param $n i32) (result i32)
    (local $err i32)
    (block $done
      (loop $next
        (br_if $done (i32.eqz (local.get $n)))
        (local.set $err (call $clock_time_get (i32.const 1) (i64.const 1) (i32.const 0)))
        (br_if $done (local.get $err))
        (local.set $n (i32.sub (local.get $n) (i32.const 1)))
        (br $next)))
    (local.get $err))
)

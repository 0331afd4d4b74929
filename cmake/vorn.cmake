# Shared helpers for the project's targets.

# Warnings on for our own code; engine headers come in through -isystem and
# stay quiet. Under CI (CI=true when configuring) a warning is an error, so
# none lands unseen in a log; a developer build keeps them warnings unless
# asked (-DVORN_WERROR=ON), and CI's can be relaxed with -DVORN_WERROR=OFF.
if(DEFINED ENV{CI} AND "$ENV{CI}" MATCHES "^(1|[Tt][Rr][Uu][Ee]|[Yy][Ee][Ss])$")
  set(vorn_werror_default ON)
else()
  set(vorn_werror_default OFF)
endif()
option(VORN_WERROR "Treat compiler warnings in the project's own code as errors"
       ${vorn_werror_default})
function(vorn_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(VORN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vorn_add_unit_test(name SOURCES a.cc b.cc LIBS lib1 lib2 [ENV K=V ...])
# One GoogleTest executable per library or area. Tests are listed at test
# time, not at build time, so building never runs test binaries.
include(GoogleTest)
function(vorn_add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vorn_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
                       PROPERTIES ENVIRONMENT "${ARG_ENV}")
endfunction()

# vorn_add_benchmark(name SOURCES ... LIBS ...): a Google Benchmark program,
# left out of the default build and collected by the `benchmarks` target.
function(vorn_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  vorn_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  add_dependencies(benchmarks ${name})
endfunction()

# vorn_link_on_first_use(target scope lib...): links `lib` into `target`'s
# users, except the executable, which loads these libraries on first use
# through generated stubs (src/lazy_library.h) and marks itself with the
# VORN_LOADS_ON_FIRST_USE property.
function(vorn_link_on_first_use target scope)
  foreach(lib ${ARGN})
    target_link_libraries(${target} ${scope}
      "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VORN_LOADS_ON_FIRST_USE>>>:${lib}>")
  endforeach()
endfunction()

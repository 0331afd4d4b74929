# The built-in source table: tools/builtins/generate_table.py turns lib/ and
# this build's facts into vorn_javascript.cc, the library vorn_builtins_table.
# The code that reads the table (src/builtin_source_table.cc and the rest)
# lives in vorn_runtime; the table itself is data only.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# minimatch comes from Debian's script packages (node-minimatch), bundled
# with brace-expansion and balanced-match into one built-in.
# The packages' root directory is asked of dpkg rather than written here.
if(NOT VORN_SCRIPT_PACKAGES_DIR)
  execute_process(COMMAND dpkg-query -L node-minimatch
                  OUTPUT_VARIABLE vorn_minimatch_files ERROR_QUIET)
  string(REPLACE "\n" ";" vorn_minimatch_files "${vorn_minimatch_files}")
  foreach(file IN LISTS vorn_minimatch_files)
    if(file MATCHES "^(/[^@]*)/minimatch/package\\.json$")
      set(vorn_script_root ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(VORN_SCRIPT_PACKAGES_DIR "${vorn_script_root}" CACHE PATH
      "Where Debian installs script packages")
endif()
if(NOT EXISTS ${VORN_SCRIPT_PACKAGES_DIR}/minimatch/package.json)
  message(FATAL_ERROR "minimatch is not installed under ${VORN_SCRIPT_PACKAGES_DIR}: "
                      "install node-minimatch (see tools/debian-packages.txt)")
endif()

# acorn and its walker come from Debian's node-acorn, which must not be
# installed (it depends on another runtime): tools/install-deps.sh unpacks
# its .deb into .cache/debian/node-acorn.
set(VORN_ACORN_PACKAGES_DIR "${PROJECT_SOURCE_DIR}/.cache/debian/node-acorn/usr/share/nodejs"
    CACHE PATH "Where the unpacked node-acorn package keeps acorn and acorn-walk")
foreach(package acorn acorn-walk)
  if(NOT EXISTS ${VORN_ACORN_PACKAGES_DIR}/${package}/package.json)
    message(FATAL_ERROR "${package} is not unpacked under ${VORN_ACORN_PACKAGES_DIR}: "
                        "run tools/install-deps.sh (it unpacks Debian's node-acorn there)")
  endif()
endforeach()
file(READ ${VORN_ACORN_PACKAGES_DIR}/acorn/package.json vorn_acorn_package)
string(JSON vorn_acorn_version GET "${vorn_acorn_package}" version)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${VORN_ACORN_PACKAGES_DIR}/acorn/package.json)
# process.versions.acorn names the bundled parser.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/vorn_metadata.cc PROPERTIES
                            COMPILE_DEFINITIONS "VORN_ACORN_VERSION=\"${vorn_acorn_version}\"")

pkg_check_modules(VORN_OPENSSL_INFO QUIET openssl)
pkg_check_modules(VORN_ICU_INFO QUIET icu-uc)
string(REGEX MATCH "^[0-9]+" vorn_icu_major "${VORN_ICU_INFO_VERSION}")

set(vorn_builtins_dir ${CMAKE_CURRENT_BINARY_DIR}/builtins)
set(vorn_builtins_cc ${vorn_builtins_dir}/vorn_javascript.cc)
set(vorn_builtins_config ${vorn_builtins_dir}/config.json)
file(GLOB vorn_builtins_tools CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/builtins/*.py)
# The depfile lists every script read, so an edited script regenerates the
# unit; the glob below only catches added and removed files at configure time.
file(GLOB_RECURSE vorn_lib_scripts CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/lib/*.js ${PROJECT_SOURCE_DIR}/lib/*.mjs)

add_custom_command(
  OUTPUT ${vorn_builtins_cc} ${vorn_builtins_config}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vorn_builtins_dir}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/builtins/generate_table.py
          --lib ${PROJECT_SOURCE_DIR}/lib
          --bundle internal/deps/minimatch/index=${VORN_SCRIPT_PACKAGES_DIR}:minimatch
          --bundle internal/deps/acorn/acorn/dist/acorn=${VORN_ACORN_PACKAGES_DIR}:acorn
          --bundle internal/deps/acorn/acorn-walk/dist/walk=${VORN_ACORN_PACKAGES_DIR}:acorn-walk
          --fact compiler_version=${CMAKE_CXX_COMPILER_VERSION}
          --fact openssl_version=${VORN_OPENSSL_INFO_VERSION}
          --fact icu_major=${vorn_icu_major}
          --fact sanitize=$<IF:$<BOOL:${VORN_SANITIZE}>,1,>
          --output ${vorn_builtins_cc}
          --config-output ${vorn_builtins_config}
          --depfile ${vorn_builtins_dir}/vorn_javascript.d
  DEPENDS ${vorn_builtins_tools} ${vorn_lib_scripts}
  DEPFILE ${vorn_builtins_dir}/vorn_javascript.d
  COMMENT "Generating the built-in source table"
  VERBATIM)

add_library(vorn_builtins_table STATIC ${vorn_builtins_cc})
vorn_target_defaults(vorn_builtins_table)
target_include_directories(vorn_builtins_table PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vorn_builtins_table PUBLIC PkgConfig::LIBUV)

# The loader checks texts read from files with halvex's UTF-8 validation.
target_link_libraries(vorn_runtime PUBLIC halvex)
# The loader compiles through the engine adapter.
if(TARGET v8adapter)
  target_link_libraries(vorn_runtime PUBLIC v8adapter)
endif()

# The built-in code cache: a tool linking the runtime compiles every
# built-in once at build time and writes the caches as a unit that only the
# executable links (tools and tests see no embedded caches).
option(VORN_BUILTIN_CODE_CACHE "Compile the built-in scripts' code caches into the executable" ON)
if(VORN_BUILTIN_CODE_CACHE)
  add_executable(vorn_mkcodecache ${PROJECT_SOURCE_DIR}/tools/builtins/mkcodecache.cc)
  vorn_target_defaults(vorn_mkcodecache)
  target_link_libraries(vorn_mkcodecache PRIVATE vorn_runtime)
  set(vorn_code_cache_cc ${vorn_builtins_dir}/vorn_code_cache.cc)
  # The built-ins a start compiles take caches recorded from one real start:
  # the functions it ran compiled, the others lazy.
  set(vorn_recorded_caches ${vorn_builtins_dir}/start-up-caches.bin)
  add_custom_command(
    OUTPUT ${vorn_recorded_caches}
    COMMAND vorn_mkcodecache --record ${vorn_recorded_caches}
    DEPENDS vorn_mkcodecache
    COMMENT "Recording the code caches of a start"
    VERBATIM)
  add_custom_command(
    OUTPUT ${vorn_code_cache_cc}
    COMMAND vorn_mkcodecache ${vorn_code_cache_cc}
            ${PROJECT_SOURCE_DIR}/tools/builtins/start-up-builtins.txt
            ${vorn_recorded_caches}
    DEPENDS vorn_mkcodecache ${PROJECT_SOURCE_DIR}/tools/builtins/start-up-builtins.txt
            ${vorn_recorded_caches}
    COMMENT "Compiling the built-in scripts' code caches"
    VERBATIM)
  add_library(vorn_code_cache OBJECT ${vorn_code_cache_cc})
  target_link_libraries(vorn_code_cache PRIVATE vorn_runtime)
  target_link_libraries(vorn PRIVATE vorn_code_cache)
endif()

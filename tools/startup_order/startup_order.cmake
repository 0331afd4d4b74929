# The code a start runs, placed together: functions.txt names the
# executable's functions that an empty start and hello world run
# (make_list.py writes it from a callgrind run), and the executable links
# with the linker's own default script plus one line that gathers those
# functions' sections (every function has one: the build uses
# -ffunction-sections) at the head of .text. The kernel maps code 64 KiB
# around each page a process touches, so scattered start-up code made
# nearly all of the executable's code resident; together it fills a few
# such blocks. A name that no longer exists matches nothing: the list only
# steers placement. They stay inside .text, where debuggers, profilers and
# the large-page remapping look for code.
set(vorn_startup_functions ${PROJECT_SOURCE_DIR}/tools/startup_order/functions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vorn_startup_functions})
execute_process(
  # (The dummy link itself fails for want of main; the script is printed first.)
  COMMAND ${CMAKE_CXX_COMPILER} -Wl,-z,pack-relative-relocs -Wl,--verbose
          -x c++ /dev/null -o /dev/null
  OUTPUT_VARIABLE vorn_default_link_output ERROR_QUIET)
string(FIND "${vorn_default_link_output}" "==================================================\n"
       vorn_script_begin)
string(FIND "${vorn_default_link_output}" "\n==================================================" vorn_script_end
       REVERSE)
set(vorn_text_hot_line "    *(.text.hot .text.hot.*)\n")
if(vorn_script_begin GREATER_EQUAL 0
   AND vorn_script_end GREATER vorn_script_begin)
  math(EXPR vorn_script_begin "${vorn_script_begin} + 51")
  math(EXPR vorn_script_length "${vorn_script_end} - ${vorn_script_begin}")
  string(SUBSTRING "${vorn_default_link_output}" ${vorn_script_begin} ${vorn_script_length}
         vorn_default_script)
  string(FIND "${vorn_default_script}" "${vorn_text_hot_line}" vorn_text_hot_at)
endif()
if(DEFINED vorn_text_hot_at AND vorn_text_hot_at GREATER_EQUAL 0)
  file(STRINGS ${vorn_startup_functions} vorn_startup_names REGEX "^[^#]")
  set(vorn_startup_sections "    /* The code a start runs (tools/startup_order/functions.txt). */\n")
  foreach(name IN LISTS vorn_startup_names)
    string(APPEND vorn_startup_sections "    *(.text.${name})\n")
  endforeach()
  string(REPLACE "${vorn_text_hot_line}" "${vorn_text_hot_line}${vorn_startup_sections}"
         vorn_startup_script "${vorn_default_script}")
  set(vorn_startup_ld ${CMAKE_CURRENT_BINARY_DIR}/startup_order.ld)
  file(CONFIGURE OUTPUT ${vorn_startup_ld} CONTENT "${vorn_startup_script}" @ONLY)
  target_link_options(vorn PRIVATE "LINKER:-T,${vorn_startup_ld}")
  set_property(TARGET vorn APPEND PROPERTY LINK_DEPENDS ${vorn_startup_ld})
else()
  message(WARNING "The linker's default script has no .text.hot line: "
                  "the start-up code is not placed together")
endif()

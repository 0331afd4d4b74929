# The add-on interface is resolved by add-ons against the executable: keep
# one object of each of its files in the link (nothing in the runtime calls
# them) and put its names in the dynamic symbol table.
target_link_options(vorn PRIVATE
  "LINKER:--undefined=vopi_get_version"
  "LINKER:--undefined=vopi_get_undefined"
  "LINKER:--undefined=vopi_get_last_error_info"
  "LINKER:--undefined=vopi_create_async_work"
  "LINKER:--export-dynamic-symbol=vopi_*"
  "LINKER:--export-dynamic-symbol=vorn_api_*"
  "LINKER:--export-dynamic-symbol=vorn_module_register")

# The public header goes next to the executable, as include/vopi.h.
configure_file(${PROJECT_SOURCE_DIR}/include/vopi.h
               ${PROJECT_BINARY_DIR}/include/vopi.h COPYONLY)

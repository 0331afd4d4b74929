// The per-isolate property lists: names, symbols, strings and templates
// that native code uses again and again, made once per isolate and kept in
// the isolate data. The order of each list is the order of the members and
// of the snapshot record; a snapshot fits only the same lists.
#ifndef SRC_ENV_PROPERTIES_H_
#define SRC_ENV_PROPERTIES_H_

// Private symbols: keys that scripts can neither see nor enumerate.
#define PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(V) \
  V(arrow_message_private_symbol, "vorn:arrowMessage") \
  V(contextify_context_private_symbol, "vorn:contextify:context") \
  V(decorated_private_symbol, "vorn:decorated") \
  V(empty_context_frame_sentinel_symbol, "vorn:empty_context_frame_sentinel") \
  V(ffi_pointer_address_private_symbol, "vorn:ffi:pointer_address") \
  V(transfer_mode_private_symbol, "vorn:transfer_mode") \
  V(host_defined_option_symbol, "vorn:host_defined_option_symbol") \
  V(js_transferable_wrapper_private_symbol, "vorn:js_transferable_wrapper") \
  V(entry_point_module_private_symbol, "vorn:entry_point_module") \
  V(entry_point_promise_private_symbol, "vorn:entry_point_promise") \
  V(module_source_private_symbol, "vorn:module_source") \
  V(module_export_names_private_symbol, "vorn:module_export_names") \
  V(module_circular_visited_private_symbol, "vorn:module_circular_visited") \
  V(module_export_private_symbol, "vorn:module_export") \
  V(module_first_parent_private_symbol, "vorn:module_first_parent") \
  V(module_last_parent_private_symbol, "vorn:module_last_parent") \
  V(vopi_type_tag, "vorn:vopi:type_tag") \
  V(vopi_wrapper, "vorn:vopi:wrapper") \
  V(untransferable_object_private_symbol, "vorn:untransferableObject") \
  V(exit_info_private_symbol, "vorn:exit_info_private_symbol") \
  V(promise_trace_id, "vorn:promise_trace_id") \
  V(source_map_data_private_symbol, "vorn:source_map_data_private_symbol")

// Public symbols, described by the given text.
#define PER_ISOLATE_SYMBOL_PROPERTIES(V) \
  V(fs_use_promises_symbol, "fs_use_promises_symbol") \
  V(async_id_symbol, "async_id_symbol") \
  V(ffi_sb_shared_buffer_symbol, "ffi_sb_shared_buffer_symbol") \
  V(ffi_sb_invoke_slow_symbol, "ffi_sb_invoke_slow_symbol") \
  V(ffi_sb_arguments_symbol, "ffi_sb_arguments_symbol") \
  V(ffi_sb_return_symbol, "ffi_sb_return_symbol") \
  V(ffi_fast_arguments_symbol, "ffi_fast_arguments_symbol") \
  V(ffi_fast_buffer_invoke_symbol, "ffi_fast_buffer_invoke_symbol") \
  V(constructor_key_symbol, "constructor_key_symbol") \
  V(handle_onclose_symbol, "handle_onclose") \
  V(no_message_symbol, "no_message_symbol") \
  V(messaging_deserialize_symbol, "messaging_deserialize_symbol") \
  V(imported_cjs_symbol, "imported_cjs_symbol") \
  V(messaging_transfer_symbol, "messaging_transfer_symbol") \
  V(messaging_clone_symbol, "messaging_clone_symbol") \
  V(messaging_transfer_list_symbol, "messaging_transfer_list_symbol") \
  V(oninit_symbol, "oninit") \
  V(owner_symbol, "owner_symbol") \
  V(onpskexchange_symbol, "onpskexchange") \
  V(resource_symbol, "resource_symbol") \
  V(trigger_async_id_symbol, "trigger_async_id_symbol") \
  V(builtin_source_text_module_hdo, "builtin_source_text_module_hdo") \
  V(embedder_module_hdo, "embedder_module_hdo") \
  V(source_text_module_default_hdo, "source_text_module_default_hdo") \
  V(vm_context_no_contextify, "vm_context_no_contextify") \
  V(vm_dynamic_import_default_internal, "vm_dynamic_import_default_internal") \
  V(vm_dynamic_import_main_context_default, "vm_dynamic_import_main_context_default") \
  V(vm_dynamic_import_missing_flag, "vm_dynamic_import_missing_flag") \
  V(vm_dynamic_import_no_callback, "vm_dynamic_import_no_callback")

// Internalised one-byte strings.
#define PER_ISOLATE_STRING_PROPERTIES(V) \
  V(__filename_string, "__filename") \
  V(__dirname_string, "__dirname") \
  V(ack_string, "ack") \
  V(address_string, "address") \
  V(aliases_string, "aliases") \
  V(allow_bare_named_params_string, "allowBareNamedParameters") \
  V(allow_unknown_named_params_string, "allowUnknownNamedParameters") \
  V(alpn_callback_string, "ALPNCallback") \
  V(args_string, "args") \
  V(arguments_string, "arguments") \
  V(async_ids_stack_string, "async_ids_stack") \
  V(attributes_string, "attributes") \
  V(backup_string, "backup") \
  V(base_string, "base") \
  V(base_url_string, "baseURL") \
  V(buffer_string, "buffer") \
  V(bytes_parsed_string, "bytesParsed") \
  V(bytes_read_string, "bytesRead") \
  V(bytes_written_string, "bytesWritten") \
  V(cached_data_produced_string, "cachedDataProduced") \
  V(cached_data_rejected_string, "cachedDataRejected") \
  V(cached_data_string, "cachedData") \
  V(change_string, "change") \
  V(changes_string, "changes") \
  V(chunks_sent_since_last_write_string, "chunksSentSinceLastWrite") \
  V(clone_unsupported_type_str, "Cannot clone object of unsupported type.") \
  V(clone_transfer_needed_str, "Object that needs transfer was found in message but not listed in transferList") \
  V(clone_untransferable_str, "Found invalid value in transferList.") \
  V(code_string, "code") \
  V(config_string, "config") \
  V(constants_string, "constants") \
  V(crypto_dh_string, "dh") \
  V(crypto_dsa_string, "dsa") \
  V(crypto_ec_string, "ec") \
  V(crypto_ed25519_string, "ed25519") \
  V(crypto_ed448_string, "ed448") \
  V(crypto_ml_dsa_44_string, "ml-dsa-44") \
  V(crypto_ml_dsa_65_string, "ml-dsa-65") \
  V(crypto_ml_dsa_87_string, "ml-dsa-87") \
  V(crypto_ml_kem_512_string, "ml-kem-512") \
  V(crypto_ml_kem_768_string, "ml-kem-768") \
  V(crypto_ml_kem_1024_string, "ml-kem-1024") \
  V(crypto_slh_dsa_sha2_128f_string, "slh-dsa-sha2-128f") \
  V(crypto_slh_dsa_sha2_128s_string, "slh-dsa-sha2-128s") \
  V(crypto_slh_dsa_sha2_192f_string, "slh-dsa-sha2-192f") \
  V(crypto_slh_dsa_sha2_192s_string, "slh-dsa-sha2-192s") \
  V(crypto_slh_dsa_sha2_256f_string, "slh-dsa-sha2-256f") \
  V(crypto_slh_dsa_sha2_256s_string, "slh-dsa-sha2-256s") \
  V(crypto_slh_dsa_shake_128f_string, "slh-dsa-shake-128f") \
  V(crypto_slh_dsa_shake_128s_string, "slh-dsa-shake-128s") \
  V(crypto_slh_dsa_shake_192f_string, "slh-dsa-shake-192f") \
  V(crypto_slh_dsa_shake_192s_string, "slh-dsa-shake-192s") \
  V(crypto_slh_dsa_shake_256f_string, "slh-dsa-shake-256f") \
  V(crypto_slh_dsa_shake_256s_string, "slh-dsa-shake-256s") \
  V(crypto_x25519_string, "x25519") \
  V(crypto_x448_string, "x448") \
  V(crypto_rsa_string, "rsa") \
  V(crypto_rsa_pss_string, "rsa-pss") \
  V(cwd_string, "cwd") \
  V(data_string, "data") \
  V(default_is_true_string, "defaultIsTrue") \
  V(defensive_string, "defensive") \
  V(deserialize_info_string, "deserializeInfo") \
  V(dest_string, "dest") \
  V(destroyed_string, "destroyed") \
  V(detached_string, "detached") \
  V(dh_string, "DH") \
  V(dirname_string, "dirname") \
  V(divisor_length_string, "divisorLength") \
  V(dns_a_string, "A") \
  V(dns_aaaa_string, "AAAA") \
  V(dns_caa_string, "CAA") \
  V(dns_cname_string, "CNAME") \
  V(dns_mx_string, "MX") \
  V(dns_naptr_string, "NAPTR") \
  V(dns_ns_string, "NS") \
  V(dns_ptr_string, "PTR") \
  V(dns_soa_string, "SOA") \
  V(dns_srv_string, "SRV") \
  V(dns_tlsa_string, "TLSA") \
  V(dns_txt_string, "TXT") \
  V(done_string, "done") \
  V(duration_string, "duration") \
  V(ecdh_string, "ECDH") \
  V(emit_string, "emit") \
  V(emit_warning_string, "emitWarning") \
  V(encoding_string, "encoding") \
  V(env_pairs_string, "envPairs") \
  V(env_var_settings_string, "envVarSettings") \
  V(err_sqlite_error_string, "ERR_SQLITE_ERROR") \
  V(errcode_string, "errcode") \
  V(errno_string, "errno") \
  V(error_string, "error") \
  V(errstr_string, "errstr") \
  V(events_waiting, "eventsWaiting") \
  V(events, "events") \
  V(exclusive_string, "exclusive") \
  V(exponent_string, "exponent") \
  V(exports_string, "exports") \
  V(external_stream_string, "_externalStream") \
  V(family_string, "family") \
  V(fatal_exception_string, "_fatalException") \
  V(fd_string, "fd") \
  V(fields_string, "fields") \
  V(file_string, "file") \
  V(filename_string, "filename") \
  V(filter_string, "filter") \
  V(flags_string, "flags") \
  V(flowlabel_string, "flowlabel") \
  V(frames_received_string, "framesReceived") \
  V(frames_sent_string, "framesSent") \
  V(function_string, "function") \
  V(get_string, "get") \
  V(get_data_clone_error_string, "_getDataCloneError") \
  V(get_shared_array_buffer_id_string, "_getSharedArrayBufferId") \
  V(gid_string, "gid") \
  V(groups_string, "groups") \
  V(has_regexp_groups_string, "hasRegExpGroups") \
  V(has_top_level_await_string, "hasTopLevelAwait") \
  V(hash_string, "hash") \
  V(h2_string, "h2") \
  V(handle_string, "handle") \
  V(hash_algorithm_string, "hashAlgorithm") \
  V(help_text_string, "helpText") \
  V(homedir_string, "homedir") \
  V(host_string, "host") \
  V(hostname_string, "hostname") \
  V(href_string, "href") \
  V(http_1_1_string, "http/1.1") \
  V(id_string, "id") \
  V(identity_string, "identity") \
  V(ignore_case_string, "ignoreCase") \
  V(ignore_string, "ignore") \
  V(inherit_string, "inherit") \
  V(input_string, "input") \
  V(inverse_string, "inverse") \
  V(ipv4_string, "IPv4") \
  V(ipv6_string, "IPv6") \
  V(isclosing_string, "isClosing") \
  V(issuercert_string, "issuerCertificate") \
  V(iterator_string, "Iterator") \
  V(jwk_akp_string, "AKP") \
  V(jwk_alg_string, "alg") \
  V(jwk_crv_string, "crv") \
  V(jwk_d_string, "d") \
  V(jwk_dp_string, "dp") \
  V(jwk_dq_string, "dq") \
  V(jwk_e_string, "e") \
  V(jwk_ec_string, "EC") \
  V(jwk_k_string, "k") \
  V(jwk_kty_string, "kty") \
  V(jwk_n_string, "n") \
  V(jwk_oct_string, "oct") \
  V(jwk_okp_string, "OKP") \
  V(jwk_p_string, "p") \
  V(jwk_priv_string, "priv") \
  V(jwk_pub_string, "pub") \
  V(jwk_q_string, "q") \
  V(jwk_qi_string, "qi") \
  V(jwk_rsa_string, "RSA") \
  V(jwk_x_string, "x") \
  V(jwk_y_string, "y") \
  V(kill_signal_string, "killSignal") \
  V(kind_string, "kind") \
  V(last_insert_rowid_string, "lastInsertRowid") \
  V(length_string, "length") \
  V(limits_string, "limits") \
  V(library_string, "library") \
  V(loop_count, "loopCount") \
  V(max_buffer_string, "maxBuffer") \
  V(max_concurrent_streams_string, "maxConcurrentStreams") \
  V(message_port_constructor_string, "MessagePort") \
  V(message_port_string, "messagePort") \
  V(message_string, "message") \
  V(messageerror_string, "messageerror") \
  V(mgf1_hash_algorithm_string, "mgf1HashAlgorithm") \
  V(module_string, "module") \
  V(modulus_length_string, "modulusLength") \
  V(name_string, "name") \
  V(named_curve_string, "namedCurve") \
  V(next_string, "next") \
  V(vorn_string, "vorn") \
  V(object_string, "Object") \
  V(ocsp_request_string, "OCSPRequest") \
  V(oncertcb_string, "oncertcb") \
  V(onchange_string, "onchange") \
  V(onclienthello_string, "onclienthello") \
  V(oncomplete_string, "oncomplete") \
  V(onconflict_string, "onConflict") \
  V(onconnection_string, "onconnection") \
  V(ondone_string, "ondone") \
  V(onerror_string, "onerror") \
  V(onexit_string, "onexit") \
  V(onhandshakedone_string, "onhandshakedone") \
  V(onhandshakestart_string, "onhandshakestart") \
  V(onkeylog_string, "onkeylog") \
  V(onmessage_string, "onmessage") \
  V(onnewsession_string, "onnewsession") \
  V(onocspresponse_string, "onocspresponse") \
  V(onreadstart_string, "onreadstart") \
  V(onreadstop_string, "onreadstop") \
  V(onshutdown_string, "onshutdown") \
  V(onsignal_string, "onsignal") \
  V(onunpipe_string, "onunpipe") \
  V(onwrite_string, "onwrite") \
  V(ongracefulclosecomplete_string, "ongracefulclosecomplete") \
  V(openssl_error_stack, "opensslErrorStack") \
  V(options_string, "options") \
  V(original_string, "original") \
  V(output_string, "output") \
  V(overlapped_string, "overlapped") \
  V(parse_error_string, "Parse Error") \
  V(password_string, "password") \
  V(path_string, "path") \
  V(pathname_string, "pathname") \
  V(pending_handle_string, "pendingHandle") \
  V(permission_string, "permission") \
  V(phase_string, "phase") \
  V(pid_string, "pid") \
  V(pointer_string, "pointer") \
  V(ping_rtt_string, "pingRTT") \
  V(pipe_source_string, "pipeSource") \
  V(pipe_string, "pipe") \
  V(pipe_target_string, "pipeTarget") \
  V(port1_string, "port1") \
  V(port2_string, "port2") \
  V(port_string, "port") \
  V(primordials_string, "primordials") \
  V(process_string, "process") \
  V(progress_string, "progress") \
  V(promise_string, "promise") \
  V(protocol_string, "protocol") \
  V(prototype_string, "prototype") \
  V(psk_string, "psk") \
  V(public_exponent_string, "publicExponent") \
  V(rate_string, "rate") \
  V(read_host_object_string, "_readHostObject") \
  V(readable_string, "readable") \
  V(read_bigints_string, "readBigInts") \
  V(reason_string, "reason") \
  V(remaining_pages_string, "remainingPages") \
  V(rename_string, "rename") \
  V(required_module_facade_url_string, "vorn:internal/require_module_default_facade") \
  V(required_module_facade_source_string, "export * from 'original'; export { default } from 'original'; export const __esModule = true;") \
  V(require_string, "require") \
  V(resource_string, "resource") \
  V(result_string, "result") \
  V(return_arrays_string, "returnArrays") \
  V(return_string, "return") \
  V(salt_length_string, "saltLength") \
  V(search_string, "search") \
  V(servername_string, "servername") \
  V(session_id_string, "sessionId") \
  V(set_string, "set") \
  V(shared_string, "shared") \
  V(shell_string, "shell") \
  V(signal_string, "signal") \
  V(sink_string, "sink") \
  V(size_string, "size") \
  V(sni_context_err_string, "Invalid SNI context") \
  V(sni_context_string, "sni_context") \
  V(source_string, "source") \
  V(source_map_url_string, "sourceMapURL") \
  V(source_url_string, "sourceURL") \
  V(specifier_string, "specifier") \
  V(stack_string, "stack") \
  V(start_string, "start") \
  V(state_string, "state") \
  V(stats_string, "stats") \
  V(status_string, "status") \
  V(stdio_string, "stdio") \
  V(step_string, "step") \
  V(stream_average_duration_string, "streamAverageDuration") \
  V(stream_count_string, "streamCount") \
  V(synthetic_string, "synthetic") \
  V(syscall_string, "syscall") \
  V(table_string, "table") \
  V(target_string, "target") \
  V(thread_id_string, "threadId") \
  V(thread_name_string, "threadName") \
  V(tls_group_string, "TLSGroup") \
  V(ticketkeycallback_string, "onticketkeycallback") \
  V(timeout_string, "timeout") \
  V(time_to_first_byte_string, "timeToFirstByte") \
  V(time_to_first_byte_sent_string, "timeToFirstByteSent") \
  V(time_to_first_header_string, "timeToFirstHeader") \
  V(tls_ticket_string, "tlsTicket") \
  V(total_pages_string, "totalPages") \
  V(transfer_string, "transfer") \
  V(transfer_unsupported_type_str, "Cannot transfer object of unsupported type.") \
  V(ttl_string, "ttl") \
  V(type_string, "type") \
  V(uid_string, "uid") \
  V(unknown_string, "<unknown>") \
  V(url_string, "url") \
  V(username_string, "username") \
  V(value_string, "value") \
  V(verify_error_string, "verifyError") \
  V(version_string, "version") \
  V(windows_hide_string, "windowsHide") \
  V(windows_verbatim_arguments_string, "windowsVerbatimArguments") \
  V(wrap_string, "wrap") \
  V(writable_string, "writable") \
  V(write_host_object_string, "_writeHostObject") \
  V(write_queue_size_string, "writeQueueSize")

// Class templates, set once by the code that owns the class. The position
// is the template's id in the snapshot record.
#define PER_ISOLATE_TEMPLATE_PROPERTIES(V) \
  V(a_record_template, v8::DictionaryTemplate) \
  V(aaaa_record_template, v8::DictionaryTemplate) \
  V(async_wrap_ctor_template, v8::FunctionTemplate) \
  V(binding_data_default_template, v8::ObjectTemplate) \
  V(blob_constructor_template, v8::FunctionTemplate) \
  V(blob_reader_constructor_template, v8::FunctionTemplate) \
  V(blocklist_constructor_template, v8::FunctionTemplate) \
  V(caa_record_template, v8::DictionaryTemplate) \
  V(callsite_template, v8::DictionaryTemplate) \
  V(cipherinfo_detail_template, v8::DictionaryTemplate) \
  V(cipherinfo_template, v8::DictionaryTemplate) \
  V(cname_record_template, v8::DictionaryTemplate) \
  V(compiled_function_cjs_template, v8::DictionaryTemplate) \
  V(compiled_function_template, v8::DictionaryTemplate) \
  V(contextify_global_template, v8::ObjectTemplate) \
  V(contextify_wrapper_template, v8::ObjectTemplate) \
  V(cpu_usage_template, v8::DictionaryTemplate) \
  V(crypto_cryptokey_constructor_template, v8::FunctionTemplate) \
  V(crypto_key_object_handle_constructor, v8::FunctionTemplate) \
  V(crypto_key_object_constructor_template, v8::FunctionTemplate) \
  V(env_proxy_template, v8::ObjectTemplate) \
  V(env_proxy_ctor_template, v8::FunctionTemplate) \
  V(ephemeral_key_template, v8::DictionaryTemplate) \
  V(dir_instance_template, v8::ObjectTemplate) \
  V(dns_ns_record_template, v8::DictionaryTemplate) \
  V(fd_constructor_template, v8::ObjectTemplate) \
  V(fdclose_constructor_template, v8::ObjectTemplate) \
  V(ffi_dynamic_library_constructor_template, v8::FunctionTemplate) \
  V(ffi_function_constructor_template, v8::FunctionTemplate) \
  V(filehandlereadwrap_template, v8::ObjectTemplate) \
  V(free_list_statistics_template, v8::DictionaryTemplate) \
  V(fsreqpromise_constructor_template, v8::ObjectTemplate) \
  V(handle_wrap_ctor_template, v8::FunctionTemplate) \
  V(heap_statistics_template, v8::DictionaryTemplate) \
  V(v8_heap_statistics_template, v8::DictionaryTemplate) \
  V(histogram_ctor_template, v8::FunctionTemplate) \
  V(http2settings_constructor_template, v8::ObjectTemplate) \
  V(http2stream_constructor_template, v8::ObjectTemplate) \
  V(http2ping_constructor_template, v8::ObjectTemplate) \
  V(i18n_converter_template, v8::ObjectTemplate) \
  V(intervalhistogram_constructor_template, v8::FunctionTemplate) \
  V(iterationhistogram_constructor_template, v8::FunctionTemplate) \
  V(iter_template, v8::DictionaryTemplate) \
  V(js_transferable_constructor_template, v8::FunctionTemplate) \
  V(libuv_stream_wrap_ctor_template, v8::FunctionTemplate) \
  V(lock_holder_constructor_template, v8::FunctionTemplate) \
  V(lock_info_template, v8::DictionaryTemplate) \
  V(lock_query_template, v8::DictionaryTemplate) \
  V(message_port_constructor_template, v8::FunctionTemplate) \
  V(module_wrap_constructor_template, v8::FunctionTemplate) \
  V(mx_record_template, v8::DictionaryTemplate) \
  V(naptr_record_template, v8::DictionaryTemplate) \
  V(object_stats_template, v8::DictionaryTemplate) \
  V(page_stats_template, v8::DictionaryTemplate) \
  V(pipe_constructor_template, v8::FunctionTemplate) \
  V(script_context_constructor_template, v8::FunctionTemplate) \
  V(secure_context_constructor_template, v8::FunctionTemplate) \
  V(shutdown_wrap_template, v8::ObjectTemplate) \
  V(soa_record_template, v8::DictionaryTemplate) \
  V(socketaddress_constructor_template, v8::FunctionTemplate) \
  V(space_stats_template, v8::DictionaryTemplate) \
  V(sqlite_column_template, v8::DictionaryTemplate) \
  V(sqlite_limits_template, v8::ObjectTemplate) \
  V(sqlite_run_result_template, v8::DictionaryTemplate) \
  V(sqlite_statement_sync_constructor_template, v8::FunctionTemplate) \
  V(sqlite_statement_sync_iterator_constructor_template, v8::FunctionTemplate) \
  V(sqlite_session_constructor_template, v8::FunctionTemplate) \
  V(sqlite_iterator_result_template, v8::DictionaryTemplate) \
  V(sqlite_tag_store_constructor_template, v8::FunctionTemplate) \
  V(srv_record_template, v8::DictionaryTemplate) \
  V(streambaseoutputstream_constructor_template, v8::ObjectTemplate) \
  V(tcp_constructor_template, v8::FunctionTemplate) \
  V(tlsa_record_template, v8::DictionaryTemplate) \
  V(tty_constructor_template, v8::FunctionTemplate) \
  V(txt_record_template, v8::DictionaryTemplate) \
  V(urlpatterncomponentresult_template, v8::DictionaryTemplate) \
  V(urlpatterninit_template, v8::DictionaryTemplate) \
  V(urlpatternresult_template, v8::DictionaryTemplate) \
  V(write_wrap_template, v8::ObjectTemplate) \
  V(worker_cpu_profile_taker_template, v8::ObjectTemplate) \
  V(worker_cpu_usage_taker_template, v8::ObjectTemplate) \
  V(worker_heap_profile_taker_template, v8::ObjectTemplate) \
  V(worker_heap_snapshot_taker_template, v8::ObjectTemplate) \
  V(worker_heap_statistics_taker_template, v8::ObjectTemplate) \
  V(x509_constructor_template, v8::FunctionTemplate) \
  V(x509_dictionary_template, v8::DictionaryTemplate)

// Keys under which a shadow realm keeps its per-realm values on its global.
#define PER_REALM_KEY_PROPERTIES(V)                        \
  V(per_realm_async_hooks_after_function)                  \
  V(per_realm_async_hooks_before_function)                 \
  V(per_realm_async_hooks_callback_trampoline)             \
  V(per_realm_async_hooks_binding)                         \
  V(per_realm_async_hooks_destroy_function)                \
  V(per_realm_async_hooks_init_function)                   \
  V(per_realm_async_hooks_promise_resolve_function)        \
  V(per_realm_buffer_prototype_object)                     \
  V(per_realm_crypto_internal_cryptokey_constructor)       \
  V(per_realm_crypto_key_object_private_constructor)       \
  V(per_realm_crypto_key_object_public_constructor)        \
  V(per_realm_crypto_key_object_secret_constructor)        \
  V(per_realm_enhance_fatal_stack_after_inspector)         \
  V(per_realm_enhance_fatal_stack_before_inspector)        \
  V(per_realm_get_source_map_error_source)                 \
  V(per_realm_host_import_module_dynamically_callback)     \
  V(per_realm_host_import_meta_resolve_initializer)        \
  V(per_realm_host_initialize_import_meta_object_callback) \
  V(per_realm_http2session_on_altsvc_function)             \
  V(per_realm_http2session_on_error_function)              \
  V(per_realm_http2session_on_frame_error_function)        \
  V(per_realm_http2session_on_goaway_data_function)        \
  V(per_realm_http2session_on_headers_function)            \
  V(per_realm_http2session_on_origin_function)             \
  V(per_realm_http2session_on_ping_function)               \
  V(per_realm_http2session_on_priority_function)           \
  V(per_realm_http2session_on_settings_function)           \
  V(per_realm_http2session_on_stream_close_function)       \
  V(per_realm_http2session_on_stream_trailers_function)    \
  V(per_realm_internal_binding_loader)                     \
  V(per_realm_immediate_callback_function)                 \
  V(per_realm_inspector_console_extension_installer)       \
  V(per_realm_inspector_disable_async_hooks)               \
  V(per_realm_inspector_disable_network_tracking)          \
  V(per_realm_inspector_enable_async_hooks)                \
  V(per_realm_inspector_enable_network_tracking)           \
  V(per_realm_inspector_repl_mode_rewriter)                \
  V(per_realm_maybe_cache_generated_source_map)            \
  V(per_realm_module_default_host_defined_options)         \
  V(per_realm_messaging_deserialize_create_object)         \
  V(per_realm_message_port)                                \
  V(per_realm_builtin_module_require)                      \
  V(per_realm_performance_entry_callback)                  \
  V(per_realm_prepare_stack_trace_callback)                \
  V(per_realm_process_object)                              \
  V(per_realm_process_emit_warning_sync)                   \
  V(per_realm_primordials)                                 \
  V(per_realm_primordials_safe_map_prototype_object)       \
  V(per_realm_primordials_safe_set_prototype_object)       \
  V(per_realm_primordials_safe_weak_map_prototype_object)  \
  V(per_realm_primordials_safe_weak_set_prototype_object)  \
  V(per_realm_promise_reject_callback)                     \
  V(per_realm_snapshot_serialize_callback)                 \
  V(per_realm_snapshot_deserialize_callback)               \
  V(per_realm_snapshot_deserialize_main)                   \
  V(per_realm_source_map_cache_getter)                     \
  V(per_realm_tick_callback_function)                      \
  V(per_realm_timers_callback_function)                    \
  V(per_realm_tls_wrap_constructor_function)               \
  V(per_realm_trace_category_state_function)               \
  V(per_realm_udp_constructor_function)                    \
  V(per_realm_wasm_streaming_compilation_impl)             \
  V(per_realm_wasm_streaming_object_constructor)

// One object template per binding with per-isolate properties; the getter
// is the name followed by _binding_template.
#define PER_ISOLATE_BINDING_TEMPLATES(V) \
  V(async_wrap) \
  V(blob) \
  V(builtins) \
  V(contextify) \
  V(diagnostics_channel) \
  V(encoding_binding) \
  V(fs) \
  V(fs_dir) \
  V(http_parser) \
  V(locks) \
  V(messaging) \
  V(mksnapshot) \
  V(modules) \
  V(module_wrap) \
  V(performance) \
  V(process_methods) \
  V(timers) \
  V(url) \
  V(worker) \
  V(icu)

// The values each realm holds for native code (its process object, the
// script callbacks it installed); the keys above name the same list.
#define PER_REALM_STRONG_PERSISTENT_VALUES(V)                  \
  V(async_hooks_after_function, v8::Function)                  \
  V(async_hooks_before_function, v8::Function)                 \
  V(async_hooks_callback_trampoline, v8::Function)             \
  V(async_hooks_binding, v8::Object)                           \
  V(async_hooks_destroy_function, v8::Function)                \
  V(async_hooks_init_function, v8::Function)                   \
  V(async_hooks_promise_resolve_function, v8::Function)        \
  V(buffer_prototype_object, v8::Object)                       \
  V(crypto_internal_cryptokey_constructor, v8::Function)       \
  V(crypto_key_object_private_constructor, v8::Function)       \
  V(crypto_key_object_public_constructor, v8::Function)        \
  V(crypto_key_object_secret_constructor, v8::Function)        \
  V(enhance_fatal_stack_after_inspector, v8::Function)         \
  V(enhance_fatal_stack_before_inspector, v8::Function)        \
  V(get_source_map_error_source, v8::Function)                 \
  V(host_import_module_dynamically_callback, v8::Function)     \
  V(host_import_meta_resolve_initializer, v8::Function)        \
  V(host_initialize_import_meta_object_callback, v8::Function) \
  V(http2session_on_altsvc_function, v8::Function)             \
  V(http2session_on_error_function, v8::Function)              \
  V(http2session_on_frame_error_function, v8::Function)        \
  V(http2session_on_goaway_data_function, v8::Function)        \
  V(http2session_on_headers_function, v8::Function)            \
  V(http2session_on_origin_function, v8::Function)             \
  V(http2session_on_ping_function, v8::Function)               \
  V(http2session_on_priority_function, v8::Function)           \
  V(http2session_on_settings_function, v8::Function)           \
  V(http2session_on_stream_close_function, v8::Function)       \
  V(http2session_on_stream_trailers_function, v8::Function)    \
  V(internal_binding_loader, v8::Function)                     \
  V(immediate_callback_function, v8::Function)                 \
  V(inspector_console_extension_installer, v8::Function)       \
  V(inspector_disable_async_hooks, v8::Function)               \
  V(inspector_disable_network_tracking, v8::Function)          \
  V(inspector_enable_async_hooks, v8::Function)                \
  V(inspector_enable_network_tracking, v8::Function)           \
  V(inspector_repl_mode_rewriter, v8::Function)                \
  V(maybe_cache_generated_source_map, v8::Function)            \
  V(module_default_host_defined_options, v8::Array)            \
  V(messaging_deserialize_create_object, v8::Object)           \
  V(message_port, v8::Object)                                  \
  V(builtin_module_require, v8::Function)                      \
  V(performance_entry_callback, v8::Function)                  \
  V(prepare_stack_trace_callback, v8::Function)                \
  V(process_object, v8::Object)                                \
  V(process_emit_warning_sync, v8::Function)                   \
  V(primordials, v8::Object)                                   \
  V(primordials_safe_map_prototype_object, v8::Object)         \
  V(primordials_safe_set_prototype_object, v8::Object)         \
  V(primordials_safe_weak_map_prototype_object, v8::Object)    \
  V(primordials_safe_weak_set_prototype_object, v8::Object)    \
  V(promise_reject_callback, v8::Function)                     \
  V(snapshot_serialize_callback, v8::Function)                 \
  V(snapshot_deserialize_callback, v8::Function)               \
  V(snapshot_deserialize_main, v8::Function)                   \
  V(source_map_cache_getter, v8::Function)                     \
  V(tick_callback_function, v8::Function)                      \
  V(timers_callback_function, v8::Function)                    \
  V(tls_wrap_constructor_function, v8::Function)               \
  V(trace_category_state_function, v8::Function)               \
  V(udp_constructor_function, v8::Function)                    \
  V(wasm_streaming_compilation_impl, v8::Function)             \
  V(wasm_streaming_object_constructor, v8::Function)

#endif  // SRC_ENV_PROPERTIES_H_

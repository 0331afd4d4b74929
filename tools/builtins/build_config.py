"""The build configuration text: a JSON record of how this executable was built.

Scripts read it as `process.config`. The text is written in one fixed layout
(two-space indent, one member or element per line, no escapes, no null) so
that it stays byte-for-byte reproducible for a given build.
"""

import json
import re


class ConfigError(Exception):
    pass


def openssl_version_number(version):
    """'3.0.17' -> 0x30000117F style number: major<<28 | minor<<20 | patch<<4 | 0xF."""
    m = re.match(r'(\d+)\.(\d+)\.(\d+)', version or '')
    if not m:
        return 0
    major, minor, patch = (int(x) for x in m.groups())
    return (major << 28) | (minor << 20) | (patch << 4) | 0xF


def variables(facts, library_files, shareable_builtins):
    """The "variables" member, in the build's own order."""
    f = facts
    v = {}
    # Toolchain and build type.
    v['build_type%'] = 'Release'
    v['compiler_is_gcc'] = 1
    v['gcc_version'] = f.get('compiler_version', '')
    v['msvs_use_compiler_cache'] = 0
    v['host_toolset_target'] = ''
    v['debug_vorn'] = False
    v['debug_symbols'] = False
    v['vorn_debug_lib'] = False
    v['debug_nghttp2'] = False
    v['v8_optimized_debug'] = 1
    v['dcheck_always_on'] = 0
    v['v8_enable_v8_checks'] = 0
    v['error_on_warn'] = False
    v['suppress_all_error_on_warn'] = False
    v['control_flow_guard'] = False
    v['force_dynamic_crt'] = 0
    v['want_separate_host_toolset'] = 0
    v['enable_pgo_generate'] = False
    v['enable_pgo_use'] = False
    v['enable_lto'] = False
    v['enable_thin_lto'] = False
    v['lto_jobs'] = ''
    v['vorn_with_ltcg'] = False
    v['vorn_section_ordering_info'] = ''
    v['asan'] = 1 if f.get('sanitize') else 0
    v['ubsan'] = 1 if f.get('sanitize') else 0
    v['coverage'] = False
    v['vorn_use_pgo_instrumentation'] = False
    v['host_arch'] = 'x64'
    v['target_arch'] = 'x64'
    v['vorn_byteorder'] = 'little'
    v['vorn_tag'] = ''
    v['vorn_enable_experimentals'] = False
    # Output and installation.
    v['vorn_target_type'] = 'executable'
    v['vorn_shared'] = False
    v['libdir'] = 'lib'
    v['shlib_suffix'] = 'so.147'
    v['vorn_prefix'] = '/'
    v['use_prefix_to_find_headers'] = False
    v['vorn_release_urlbase'] = ''
    v['vorn_install_package_manager'] = True
    v['vorn_install_package_runner'] = False
    v['vorn_module_version'] = 147
    v['vopi_build_version'] = '10'
    # Runtime features.
    v['vorn_use_vorn_snapshot'] = True
    v['vorn_use_vorn_code_cache'] = True
    v['vorn_write_snapshot_as_array_literals'] = False
    v['single_executable_application'] = True
    v['vorn_use_lief'] = True
    v['vorn_use_sabrel'] = True
    v['vorn_use_sqlite'] = True
    v['vorn_use_ffi'] = True
    v['vorn_use_quic'] = False
    v['vorn_no_browser_globals'] = False
    v['vorn_without_vorn_options'] = False
    v['vorn_use_v8_platform'] = True
    v['vorn_use_bundled_v8'] = True
    v['vorn_enable_d8'] = False
    v['vorn_enable_v8windbg'] = False
    v['vorn_enable_v8_vtunejit'] = False
    # Libraries taken from the system (none: everything is linked in).
    # "unused" stands for a library the runtime itself does not link.
    for name in ('zlib', 'http_parser', 'libuv', 'ada', 'simdjson', 'simdutf', 'brotli',
                 'cares', 'unused', 'hdr_histogram', 'tarnel', 'halvex', 'nghttp2',
                 'nghttp3', 'ngtcp2', 'lief', 'sqlite', 'ffi', 'temporal_capi', 'tavrel',
                 'zstd', 'openssl'):
        v[f'vorn_shared_{name}'] = False
    # Engine build switches, as numbers.
    for name, value in (('webassembly', 1), ('javascript_promise_hooks', 1),
                        ('lite_mode', 0), ('gdbjit', 1), ('object_print', 1)):
        v[f'v8_enable_{name}'] = value
    v['v8_random_seed'] = 0
    v['v8_promise_internal_field_count'] = 1
    v['v8_use_siphash'] = 1
    for name, value in (('maglev', 1), ('pointer_compression', 0), ('sandbox', 0),
                        ('pointer_compression_shared_cage', 0), ('external_code_space', 0),
                        ('31bit_smis_on_64bit_arch', 0), ('extensible_ro_snapshot', 0),
                        ('temporal_support', 1)):
        v[f'v8_enable_{name}'] = value
    v['v8_trace_maps'] = 0
    v['v8_use_perfetto'] = 0
    for name, value in (('hugepage', 0), ('short_builtin_calls', 1),
                        ('wasm_simd256_revec', 1), ('inspector', 1)):
        v[f'v8_enable_{name}'] = value
    # Cryptography.
    v['vorn_use_openssl'] = True
    v['openssl_is_fips'] = False
    v['vorn_fipsinstall'] = False
    v['openssl_is_boringssl'] = False
    v['openssl_version'] = openssl_version_number(f.get('openssl_version'))
    # Internationalisation.
    v['v8_enable_i18n_support'] = 1
    v['icu_small'] = False
    v['icu_system'] = True
    v['icu_ver_major'] = f.get('icu_major', '')
    v['icu_endianness'] = 'l'
    v['icu_path'] = f.get('icu_path', '')
    v['icu_data_in'] = f.get('icu_data_in', '')
    v['icu_gyp_path'] = ''
    # Lists.
    v['vorn_library_files'] = list(library_files)
    v['vorn_native_sources'] = list(f.get('native_sources', []))
    v['vorn_builtin_shareable_builtins'] = list(shareable_builtins)
    return v


def target_defaults():
    return {
        'include_dirs': [],
        'libraries': [],
        'defines': ['VORN_OPENSSL_CONF_NAME=vidoze_conf', 'ICU_NO_USER_DATA_OVERRIDE'],
        'cflags': [],
        'conditions': [],
        'default_configuration': 'Release',
        'configurations': {'Release': {}, 'Debug': {}},
    }


_PLAIN_STRING = re.compile(r'[\x20-\x21\x23-\x5b\x5d-\x7e]*')


def _check(value, where):
    if value is None:
        raise ConfigError(f'{where}: null is not allowed')
    if isinstance(value, bool):
        return
    if isinstance(value, int):
        if value < 0:
            raise ConfigError(f'{where}: negative numbers are not allowed')
        return
    if isinstance(value, str):
        if not _PLAIN_STRING.fullmatch(value):
            raise ConfigError(f'{where}: {value!r} would need an escape sequence')
        return
    if isinstance(value, list):
        for i, item in enumerate(value):
            if not isinstance(item, str):
                raise ConfigError(f'{where}[{i}]: arrays hold strings only')
            _check(item, f'{where}[{i}]')
        return
    if isinstance(value, dict):
        for key, item in value.items():
            _check(key, f'{where} key')
            _check(item, f'{where}.{key}')
        return
    raise ConfigError(f'{where}: unsupported value {value!r}')


def render(facts, library_files, shareable_builtins):
    document = {'variables': variables(facts, library_files, shareable_builtins),
                'target_defaults': target_defaults()}
    _check(document, 'config')
    # json's indented form is exactly the layout wanted: one member per line,
    # '": "' after keys, "[]" and "{}" for empty containers.
    return json.dumps(document, indent=2, ensure_ascii=True) + '\n'

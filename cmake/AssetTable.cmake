# ledgrove_asset_table(<target> <dir> <table name>)
# Builds an object library holding the Brotli-compressed files of <dir> under a
# perfect-hash lookup, exposed as `const ledgrove::context::AssetTable <table name>`.
find_program(GPERF_EXECUTABLE gperf REQUIRED)

function(ledgrove_asset_table target dir table)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${dir}/*")
  add_custom_command(
    OUTPUT "${out}/${table}.cpp" "${out}/${table}.gperf"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
    COMMAND gen_asset_table "${dir}" "${out}/${table}.cpp" "${out}/${table}.gperf" "${table}_lookup.inc" "${table}"
    DEPENDS gen_asset_table ${inputs}
    COMMENT "Embedding ${dir}"
    VERBATIM)
  add_custom_command(
    OUTPUT "${out}/${table}_lookup.inc"
    COMMAND ${GPERF_EXECUTABLE} --output-file=${table}_lookup.inc ${table}.gperf
    WORKING_DIRECTORY "${out}"
    DEPENDS "${out}/${table}.gperf"
    VERBATIM)
  add_library(${target} OBJECT "${out}/${table}.cpp")
  set_source_files_properties("${out}/${table}.cpp" PROPERTIES OBJECT_DEPENDS "${out}/${table}_lookup.inc")
  # gperf's output trips a few of our warnings; it is generated, not ours to tidy.
  target_compile_options(${target} PRIVATE -w)
  target_include_directories(${target} PRIVATE "${out}" "${CMAKE_SOURCE_DIR}/shell/context")
endfunction()

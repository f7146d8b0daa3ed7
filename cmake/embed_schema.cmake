# Writes OUTPUT, a C++ source holding each of the SQL files INPUTS (a ;-list) as a string view
# named k_schema_<path below BASE>, with '/' and '-' turned into '_' and '.sql' into nothing
# (schema/tpcc/sqlite.sql: k_schema_tpcc_sqlite). Run with cmake -P
# at build time, so the files in schema/ stay the one source of the DDL.
set(source "// Generated from schema/*.sql by cmake/embed_schema.cmake; do not edit.\n")
string(APPEND source "#include \"load/schema_sql.h\"\n\nnamespace tpccgen {\n\n")
foreach(input IN LISTS INPUTS)
  file(RELATIVE_PATH name "${BASE}" "${input}")
  string(REGEX REPLACE "\\.sql$" "" name "${name}")
  string(REGEX REPLACE "[-/]" "_" name "${name}")
  file(READ "${input}" text)
  string(FIND "${text}" ")schema_sql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} holds the raw string's closing delimiter")
  endif()
  string(APPEND source "const std::string_view k_schema_${name} = R\"schema_sql(${text})schema_sql\";\n\n")
endforeach()
string(APPEND source "}  // namespace tpccgen\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

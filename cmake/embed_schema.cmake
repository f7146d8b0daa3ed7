# Writes OUTPUT, a C++ source holding each of the SQL files INPUTS (a ;-list) as a string view,
# in a table of the files by their paths below BASE ("tpcc/sqlite.sql"), which
# load/schema_sql.h reads. Run with cmake -P at build time, so the files in schema/ stay the
# one source of the DDL.
set(source "// Generated from schema/*.sql by cmake/embed_schema.cmake; do not edit.\n")
string(APPEND source "#include \"load/schema_sql.h\"\n\nnamespace tpccgen {\n\nnamespace {\n\n")
string(APPEND source "constexpr schema_file k_schema_files[] = {\n")
foreach(input IN LISTS INPUTS)
  file(RELATIVE_PATH name "${BASE}" "${input}")
  file(READ "${input}" text)
  string(FIND "${text}" ")schema_sql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} holds the raw string's closing delimiter")
  endif()
  string(APPEND source "    {\"${name}\", R\"schema_sql(${text})schema_sql\"},\n")
endforeach()
string(APPEND source "};\n\n}  // namespace\n\n")
string(APPEND source "std::span<const schema_file> schema_files() { return k_schema_files; }\n\n")
string(APPEND source "}  // namespace tpccgen\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

// The OIDs of the PostgreSQL types that the load sends and --verify reads, fixed in every
// server's catalogue (pg_type) since PostgreSQL 8.
#pragma once

#include <postgres_ext.h>

namespace tpccgen::pg_type_oid {

constexpr Oid k_int2 = 21;
constexpr Oid k_int4 = 23;
constexpr Oid k_int8 = 20;
constexpr Oid k_text = 25;
constexpr Oid k_float4 = 700;
constexpr Oid k_float8 = 701;
constexpr Oid k_bpchar = 1042;
constexpr Oid k_varchar = 1043;
constexpr Oid k_date = 1082;
constexpr Oid k_timestamp = 1114;
constexpr Oid k_timestamptz = 1184;
constexpr Oid k_numeric = 1700;

}  // namespace tpccgen::pg_type_oid

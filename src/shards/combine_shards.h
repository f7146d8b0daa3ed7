// --combine: the shards' files made into the files of one whole run. The shards are checked
// first, by their manifests (shard_set.h); then each table is written as one atomic file, the
// tables side by side: the first shard's header and every shard's rows, in shard order, each
// shard's bytes checked against its manifest as they are copied, so that a file changed or cut
// short since its shard wrote it fails the table and leaves the old file in place. A
// compressed table is combined as it is: its header frame or member once, then every shard's
// other frames or members. With --manifest, the combined files get a manifest of their own,
// as shard 1 of 1.
#pragma once

#include "command_line.h"

namespace tpccgen {

// Combines options.shard_directories into options.directory, printing one line per table, then
// "Shards combined." (nothing with -q). Returns the exit status; a failure is reported on
// stderr as "tpccgen: <path or shard>: <reason>".
int combine_shards(const run_options& options);

}  // namespace tpccgen

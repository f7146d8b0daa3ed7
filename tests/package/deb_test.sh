#!/usr/bin/env bash
# The Debian package, as root on a Debian 12 machine: builds it from the release build with
# CPack, installs it with apt-get (which installs its dependencies), checks the installed files
# and programs (installed_tree.sh --installed), removes it and checks that nothing is left.
#
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)

rm -f "$build_dir"/tpccgen_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
debs=("$build_dir"/tpccgen_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || { echo "FAIL: no single .deb in $build_dir" >&2; exit 1; }
deb=${debs[0]}
# Listings are read whole before they are searched: grep -q stops reading at the first match,
# and under pipefail the writer's SIGPIPE would fail the check.
depends=$(dpkg-deb -f "$deb" Depends)
contents=$(dpkg-deb -c "$deb")
grep -q 'libtbb12' <<<"$depends" || { echo "FAIL: Depends lacks libtbb12" >&2; exit 1; }
grep -q './usr/share/man/man1/tpccgen.1.gz' <<<"$contents" ||
  { echo "FAIL: no manual page in $deb" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
status=0
bash "$source_dir/tests/package/installed_tree.sh" --installed "$source_dir" || status=1
command -v tpccgen >/dev/null || { echo "FAIL: tpccgen not on PATH" >&2; status=1; }
apt-get remove -y -qq tpccgen >/dev/null
if command -v tpccgen >/dev/null || [[ -e /usr/share/tpccgen || -e /usr/bin/tpccgen-load-sqlite ]]; then
  echo "FAIL: files left after apt-get remove" >&2
  status=1
fi
((status == 0)) && echo "package $(basename "$deb"): built, installed, checked, removed"
exit "$status"

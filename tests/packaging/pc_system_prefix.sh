#!/bin/sh
# pc_system_prefix.sh BUILD_DIR WORK_DIR: installed for the system's prefix
# /usr (staged under DESTDIR, as a package is built), z4736.pc names /usr as
# it is, and pkg-config answers with the flags a user expects: -lz4736, and
# none of the system's own paths.
set -eu
build=$1 work=$2
rm -rf "$work"
DESTDIR="$work" cmake --install "$build" --prefix /usr >/dev/null
pc=$(find "$work" -name z4736.pc)
flags=$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --cflags --libs z4736)
status=0
if ! grep -qx 'prefix=/usr' "$pc"; then
    echo "z4736.pc: $(grep '^prefix=' "$pc"), not prefix=/usr"
    status=1
fi
# shellcheck disable=SC2086
if [ "$(echo $flags)" != "-lz4736" ]; then
    echo "pkg-config --cflags --libs z4736: '$flags', not '-lz4736'"
    status=1
fi
[ $status -eq 0 ] && echo "prefix=/usr; pkg-config: $flags"
exit $status

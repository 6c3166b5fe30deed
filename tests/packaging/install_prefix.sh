#!/bin/sh
# install_prefix.sh BUILD_DIR PREFIX: installs the project from BUILD_DIR into
# a fresh PREFIX, as `cmake --install` does for a user, and checks that
# everything a user or another program looks for is there.
set -eu
build=$1 prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
status=0
for file in \
    bin/corvane \
    "$libdir/libz4736.so.1" \
    "$libdir/libz4736.so" \
    "$libdir/pkgconfig/z4736.pc" \
    "$libdir/cmake/z4736/z4736Config.cmake" \
    "$libdir/cmake/z4736/z4736ConfigVersion.cmake" \
    "$libdir/cmake/z4736/z4736Targets.cmake" \
    include/z4736.h \
    share/man/man1/corvane.1 \
    share/applications/io.github.corvane.Corvane.desktop \
    share/metainfo/io.github.corvane.Corvane.metainfo.xml \
    share/icons/hicolor/scalable/apps/io.github.corvane.Corvane.svg \
    share/icons/hicolor/48x48/apps/io.github.corvane.Corvane.png; do
    if [ ! -e "$prefix/$file" ]; then
        echo "not installed: $file"
        status=1
    fi
done
# The program finds its library beside it, wherever the prefix is.
if ! env -u LD_LIBRARY_PATH "$prefix/bin/corvane" --version >/dev/null; then
    echo "the installed corvane does not start"
    status=1
fi
soname=$(objdump -p "$prefix/$libdir/libz4736.so.1" | awk '$1 == "SONAME" { print $2 }')
if [ "$soname" != libz4736.so.1 ]; then
    echo "SONAME is '$soname', not libz4736.so.1"
    status=1
fi
exit $status

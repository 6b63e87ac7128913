#!/usr/bin/env bash
# The installed tree works on its own: cmake --install --strip into a scratch
# prefix (one the system's loader does not search), then the installed program
# runs (it finds its library through its RPATH), it loads no library it does
# not use (unless QORDEX_INSTALL_ARCHIVE_SHARED=1: a build linked with the
# shared libarchive loads what that needs), the program and library
# together stay within QORDEX_INSTALL_MAX_KB (when set), every installed header
# exports what it declares and compiles on its own, pkg-config describes the
# library, and a small program built only from the installed headers and
# pkg-config's flags (with the rpath the README gives) links and runs against
# it.
# Usage: install_check.sh BUILD_DIR CXX [EXTRA_CXX_FLAGS...]
set -euo pipefail
build=$1 cxx=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --strip >/dev/null
# The program's data folder (CLI.log) in the scratch prefix too.
export programdata="$prefix/data"
mkdir -p "$programdata"
version=$(env -u LD_LIBRARY_PATH "$prefix/bin/qordex" version) || fail "the installed qordex version failed"
grep -q "version" <<<"$version" || fail "unexpected answer of qordex version: $version"

# Its library and the C and C++ run-time libraries, nothing else: libarchive
# comes in statically, with the tar formats alone, not with the compression,
# crypto, XML, ICU and ACL libraries its shared build loads.
if [ "${QORDEX_INSTALL_ARCHIVE_SHARED:-0}" != 1 ]; then
  libraries=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/qordex") || fail "ldd of the installed qordex failed"
  while read -r library _; do
    case "$library" in
      linux-vdso.so.* | */ld-linux-*.so.* | libqordexlib.so.* | libstdc++.so.* | libm.so.* | libgcc_s.so.* | libc.so.*) ;;
      *) fail "the installed qordex loads $library, a library it does not use: $libraries" ;;
    esac
  done <<<"$libraries"
fi

# The library binds its own names at link time (-Bsymbolic): its data copied
# into the program (a copy relocation) would be a second object that the
# library never sees.
library=$(find "$prefix" -name 'libqordexlib.so.*.*' -print -quit)
for name in $(readelf -rW "$prefix/bin/qordex" | awk '$3 ~ /_COPY$/ { sub(/@.*/, "", $5); print $5 }'); do
  if nm -D --defined-only "$library" | awk '{ print $3 }' | grep -qxF "$name"; then
    fail "the program holds a copy of the library's data $name (a copy relocation)"
  fi
done

size_kb=$(du -skL "$prefix/bin/qordex" "$(find "$prefix" -name 'libqordexlib.so.*.*' -print -quit)" | awk '{ s += $1 } END { print s }')
echo "install check: program and library take $size_kb KiB installed"
if [ "${QORDEX_INSTALL_MAX_KB:-0}" -gt 0 ] && [ "$size_kb" -gt "$QORDEX_INSTALL_MAX_KB" ]; then
  fail "the installed program and library take $size_kb KiB, above $QORDEX_INSTALL_MAX_KB KiB"
fi
# (The request records under osl/host declare types alone.)
unexported=$(grep -rL "QORDEX_API_BEGIN" --include='*.h' "$prefix/include/qordex" |
  grep -v '/qordex_export.h$\|/qordex_maker.h$\|/osl/host/[a-z_]*\.h$' || true)
[ -z "$unexported" ] || fail "installed headers that export nothing (QORDEX_API_BEGIN/END missing): $unexported"

pc_dir=$(dirname "$(find "$prefix" -name qordexlib.pc -print -quit)")
[ -f "$pc_dir/qordexlib.pc" ] || fail "no qordexlib.pc under $prefix"
export PKG_CONFIG_PATH="$pc_dir"
flags=$(pkg-config --cflags --libs qordexlib) || fail "pkg-config --cflags --libs qordexlib failed"
grep -q -- "-I$prefix/" <<<"$flags" || fail "pkg-config gives no include folder under the prefix: $flags"
grep -q -- "-lqordexlib" <<<"$flags" || fail "pkg-config does not name the library: $flags"

# Every installed header compiles on its own with pkg-config's flags alone: a
# header that leans on what another includes first, or includes one the
# install leaves out, fails here. One compiler process a header (syntax only),
# QORDEX_JOBS of them at once.
header_flags=$(pkg-config --cflags qordexlib)
# shellcheck disable=SC2086
alone() { "$cxx" -x c++ -fsyntax-only $header_flags -include "$1" /dev/null; }
export -f alone
export cxx header_flags
failed=$(cd "$prefix/include/qordex" && find . -name '*.h' -printf '%P\n' | sort |
  xargs -P "${QORDEX_JOBS:-$(nproc)}" -I{} bash -c 'alone "$1" >/dev/null 2>&1 || echo "$1"' _ {})
count=$(find "$prefix/include/qordex" -name '*.h' | wc -l)
if [ -n "$failed" ]; then
  (cd "$prefix/include/qordex" && alone "$(head -n 1 <<<"$failed")") || true
  fail "installed headers that do not compile on their own:" $failed
fi
echo "install check: each of the $count installed headers compiles on its own"

# The settings that unlock drive functions stay inside the build.
[ -z "$(find "$prefix" -name qordex_settings.h)" ] || fail "the private build settings header is installed"

soname=$(find "$prefix" -name 'libqordexlib.so.*' -type l -print -quit)
[ -n "$soname" ] || fail "no versioned soname link libqordexlib.so.<major> is installed"

cat > "$prefix/use.cpp" <<'CPP'
#include <cstdio>
#include "cmdlib/cmdlib_devlist.h"
#include "osl/qor_status.h"
int main() {
  char text[256];
  qor_get_status_msg(_qor_qorlib_status(5, "use", 1), text, sizeof text);
  QordexCmdlib::DezOzuDevList list;
  std::printf("%s %zu\n", text, list.devCount());
  return 0;
}
CPP
# shellcheck disable=SC2086
"$cxx" "$@" "$prefix/use.cpp" -o "$prefix/use" $flags -Wl,-rpath,"$(pkg-config --variable=libdir qordexlib)" ||
    fail "a program built from the installed headers does not build"
answer=$(env -u LD_LIBRARY_PATH "$prefix/use") || fail "the program built against the installed library does not run"
[ "$answer" = "QORERR5: No devices found 0" ] || fail "unexpected answer of the test program: $answer"
echo "install check: passed ($prefix)"

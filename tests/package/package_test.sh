#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION: makes the Debian package of BUILD_DIR,
# checks what it depends on and holds, unpacks it into a temporary root and
# runs orba-poll --version and man on a page from there.
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d /tmp/orba-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single .deb in $work/out"
deb=${debs[0]}
echo "built $(basename "$deb")"

# The dependencies are the shared libraries the programs link, as
# dpkg-shlibdeps finds them: Qt's widgets and the C and C++ runtimes.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=" $(sed -E 's/ \([^)]*\)//g; s/,//g' <<<"$depends") "
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ $names == *" $lib "* ]] || fail "Depends lacks $lib"
done
[ "$(dpkg-deb -f "$deb" Package)" = orba ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/bin/orba usr/bin/orba-poll usr/bin/orba-nlc usr/bin/orba-profile usr/bin/orba-sz usr/bin/orba-rz \
         usr/lib/orba/capi.so usr/share/applications/orba.desktop usr/share/icons/hicolor/32x32/apps/orba.png \
         usr/share/icons/hicolor/128x128/apps/orba.png usr/share/doc/orba/README.md usr/share/doc/orba/help/100.html; do
  [ -e "$root/$f" ] || fail "$f is not in the package"
done
for page in orba orba-poll orba-nlc orba-profile orba-sz orba-rz; do
  [ -f "$root/usr/share/man/man1/$page.1.gz" ] || fail "man page $page(1) is not in the package"
done
desktop-file-validate "$root/usr/share/applications/orba.desktop" || fail "the menu entry is not valid"

# The installed programs run from there, without a display.
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/orba-poll" --version)
[ "$out" = "orba-poll (Orba) $version" ] || fail "orba-poll --version said: $out"
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/orba" --version)
[ "$out" = "orba (Orba) $version" ] || fail "orba --version said: $out"
# The installed module is the one the programs find beside them.
[ -n "$(nm -D --defined-only "$root/usr/lib/orba/capi.so" | grep -w API_REGISTER)" ] || fail "capi.so lacks API_REGISTER"

page=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/man1/orba-poll.1.gz" 2>"$work/man.err" | tr -s " ")
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man reports problems in orba-poll(1)"; }
grep -q "poll one FidoNet node without a window" <<<"$page" || fail "orba-poll(1) does not read as its page"
grep -q -- "--scan" <<<"$page" || fail "orba-poll(1) lacks --scan"
echo "package OK"

#!/usr/bin/env bash
# The Debian package of a build, as `make deb` makes it: cpack into a folder of its own, then the
# package's file list, its control fields, the files a desktop and man(1) read from it, where its
# programs keep their settings, and lintian's verdict (no error, no warning).
#
#   tests/package.sh CPACK BUILD_DIR VERSION "ICON SIZES"
set -euo pipefail

cpack=$1
build=$2
version=$3
read -r -a sizes <<<"$4"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# cpack first brings the build up to date; after `make test`'s build there is nothing to do.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$dir/out" >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log" >&2
    fail "cpack failed"
fi
debs=("$dir"/out/serload_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one serload_*.deb, got: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# ---- control fields ----------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = serload ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
for f in Maintainer Description Section; do
    [ -n "$(field $f)" ] || fail "no $f field"
done
depends=$(field Depends)
echo "Depends: $depends"
# Whole package names; a suffix such as t64, as later Debian releases spell the Qt libraries, is
# the same library.
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6dbus6 fonts-freefont-ttf \
         fonts-dejavu-extra qt6-translations-l10n; do
    grep -Eq "(^|, )$p[a-z0-9]*( \(|,|$)" <<<"$depends" || fail "Depends lacks $p"
done
# A sanitizer or debug library in the dependencies means the package came from the wrong build.
! grep -Eq "libasan|libubsan|libqt6test" <<<"$depends" || fail "Depends has test or sanitizer libraries"

# ---- file list ---------------------------------------------------------------------------------
dpkg-deb -c "$deb" >"$dir/contents"
awk '{ print $6 }' "$dir/contents" | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$dir/files"
expected=(/usr/bin/serload /usr/bin/serload-cli /usr/share/applications/serload.desktop
          /usr/share/icons/hicolor/scalable/apps/serload.svg
          /usr/share/man/man1/serload.1.gz /usr/share/man/man1/serload-cli.1.gz
          /usr/share/serload/installed
          /usr/share/doc/serload/copyright /usr/share/doc/serload/changelog.gz
          /usr/share/doc/serload/felhasznaloi-kezikonyv.md /usr/share/doc/serload/troubleshooting.md)
for s in "${sizes[@]}"; do
    expected+=("/usr/share/icons/hicolor/${s}x${s}/apps/serload.png")
done
for f in "${expected[@]}"; do
    grep -qxF "$f" "$dir/files" || fail "$f is not in the package"
done
for bin in /usr/bin/serload /usr/bin/serload-cli; do
    grep -Eq "^-rwxr-xr-x root/root .* \.$bin\$" "$dir/contents" || fail "$bin: not an executable of root"
done
if grep -E 'korvan-sim|/tst_|serload-icons|^/usr/local|/include/|\.a$|Testing' "$dir/files"; then
    fail "build or test files in the package (above)"
fi

# ---- what the desktop and man(1) read ----------------------------------------------------------
dpkg-deb -x "$deb" "$dir/root"
entry=$dir/root/usr/share/applications/serload.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate: serload.desktop"
# The entry starts a program of the package and names the icon the package installs.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$dir/root/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line: no such program in the package"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$dir/root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "Icon=$icon: not in the theme"

# man complains on stderr about a locale that is not installed: a fixed one that always is.
export LC_ALL=C.UTF-8 MANWIDTH=80
for page in serload serload-cli; do
    text=$(man --warnings -l "$dir/root/usr/share/man/man1/$page.1.gz" 2>"$dir/man.err")
    [ ! -s "$dir/man.err" ] || { cat "$dir/man.err" >&2; fail "man -l $page.1.gz warned"; }
    grep -q "^NAME" <<<"$text" || fail "$page.1: no NAME section"
    grep -Eq "^ +$page - " <<<"$text" || fail "$page.1: NAME does not name $page"
    grep -q -- "--help" <<<"$text" || fail "$page.1: no options"
    grep -q "$page $version" <<<"$text" || fail "$page.1: does not carry version $version"
done
out=$(QT_QPA_PLATFORM=offscreen "$dir/root/usr/bin/serload-cli" --version)
[ "$out" = "serload-cli $version" ] || fail "serload-cli --version: '$out'"
text=$(man -l "$dir/root/usr/share/man/man1/serload-cli.1.gz")
grep -q -- "--port" <<<"$text" || fail "serload-cli.1: no --port"
grep -qi "exit status" <<<"$text" || fail "serload-cli.1: no exit status"

# ---- the changelog and the copyright ---------------------------------------------------------
doc=$dir/root/usr/share/doc/serload
logversion=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$logversion" = "$version" ] || fail "changelog.gz: version '$logversion', not $version"
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$doc/copyright" || fail "copyright: not in the machine-readable format"

# ---- where the installed programs keep their settings ------------------------------------------
# The package's tree, wherever it is unpacked, is an installed one: serload-cli reads
# ~/.config/serload/Settings.ini and names it when it warns about a value there.
mkdir -p "$dir/home/.config/serload"
printf '[ComPort]\nBaudRate=fast\n' >"$dir/home/.config/serload/Settings.ini"
out=$(cd "$dir" && env -u XDG_CONFIG_HOME HOME="$dir/home" "$dir/root/usr/bin/serload-cli" \
    "$dir/no-such.img" 2>&1 || true)
grep -qF "warning: $dir/home/.config/serload/Settings.ini:" <<<"$out" ||
    fail "the installed serload-cli does not read ~/.config/serload/Settings.ini: $out"

# ---- lintian -------------------------------------------------------------------------------------
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
# Tags go to stdout; exit status 1 means tags were found, anything above that a failed run.
status=0
lintian "$deb" >"$dir/lintian.out" 2>"$dir/lintian.err" || status=$?
[ "$status" -le 1 ] || { cat "$dir/lintian.err" >&2; fail "lintian could not check the package"; }
if grep -E '^[EW]: ' "$dir/lintian.out"; then
    fail "lintian reported errors or warnings (above)"
fi
echo "package: OK"

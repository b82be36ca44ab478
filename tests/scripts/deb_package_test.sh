# cpack -G DEB makes a Debian package of the installed files: its control
# fields and its contents, a scratch root that dpkg -x unpacks it into,
# where the programs work, man pages that render without a warning,
# lintian without errors where it is installed, and an install and a
# removal by dpkg in a scratch root that leave nothing behind.
# Usage: bash deb_package_test.sh SOURCE-DIR BUILD-DIR
source "$(dirname "$0")/lib.sh"
shipped_build_only
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || skip "$tool is not installed"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# The processor the build is for: a cross build's package is not the host's.
architecture=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
architecture=${architecture:-$(dpkg --print-architecture)}
foreign=()
[ "$architecture" = "$(dpkg --print-architecture)" ] || foreign=(--force-architecture)
deb=$work/out/vinstall_${version}_${architecture}.deb
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G DEB failed"; finish; exit; }
expect "the package's file" "$(ls "$work/out"/*.deb)" "$deb"

expect "Package" "$(dpkg-deb -f "$deb" Package)" vinstall
expect "Version" "$(dpkg-deb -f "$deb" Version)" "$version"
expect "Section" "$(dpkg-deb -f "$deb" Section)" utils
# vpack's libraries, as the host tells them; the installer needs none.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libpng16-16 libstdc++6 zlib1g; do
    expect "Depends names $library" "$(tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -xF -- "$library")" "$library"
done

dpkg-deb -x "$deb" "$work/root"
expected=$( (installed_files | sed 's|^\./share/man/man1/\(.*\)|./share/man/man1/\1.gz|'
             printf '%s\n' ./share/doc/vinstall/changelog.gz ./share/doc/vinstall/copyright ./share/lintian/overrides/vinstall) |
            sed 's|^\./|./usr/|' | LC_ALL=C sort)
expect "the package's files" "$(files_below "$work/root")" "$expected"
expect_working_programs "$work/root/usr" deb
for page in vinstall vpack; do
    expect "$page.1.gz: groff's warnings" \
        "$(gzip -dc "$work/root/usr/share/man/man1/$page.1.gz" | groff -ww -z -man -Tutf8 2>&1)" ""
done

if command -v lintian >/dev/null; then
    lintian "$deb" >"$work/lintian.log" 2>&1
    expect "lintian's errors" "$(grep '^E:' "$work/lintian.log")" ""
fi

# Installed into a scratch root of its own (the libraries it depends on are
# not in it), then removed: dpkg leaves no file of it behind.
root=$work/dpkg-root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
expect_ok "dpkg -i" dpkg --root="$root" --log=/dev/null --force-depends "${foreign[@]}" -i "$deb"
expect "installed by dpkg" "$(files_below "$root/usr")" "$(sed 's|^\./usr/|./|' <<<"$expected")"
expect_ok "dpkg -r" dpkg --root="$root" --log=/dev/null -r vinstall
expect "nothing left of it" "$(cd "$root" && find . -path ./var -prune -o -print)" "."
finish

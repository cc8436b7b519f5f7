#!/bin/sh
# Installs the build into a fresh folder, moves that folder elsewhere (as a user copies a
# program), and checks what a run needs there: bin/ with the Client and every library,
# config/ with the shipped configuration, every binary finding its libraries (ldd: nothing
# missing) through $ORIGIN alone, never through a path into the build tree.
# Usage: check_install.sh <build folder> <source folder> <cmake>
set -eu
build=$1
source=$2
cmake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
mv "$work/installed" "$work/copied"
root=$work/copied

tops=$(cd "$root" && ls | tr '\n' ' ')
[ "$tops" = "bin config " ] || fail "the root holds '$tops', expected 'bin config '"

for name in Client Veldan.so Qvdlg.so Morlack.so Tessaly.so Ostrel.so Prusk.so Quindar.so \
            Halvit.so libplatform_prompts.so; do
    [ -f "$root/bin/$name" ] || fail "bin/$name is missing"
done
[ -x "$root/bin/Client" ] || fail "bin/Client is not executable"

for f in "$source"/client/config/*; do
    cmp -s "$f" "$root/config/$(basename "$f")" || fail "config/$(basename "$f") differs from $f"
done

for f in "$root"/bin/*; do
    head -c 4 "$f" | grep -q 'ELF' || fail "bin/$(basename "$f") is not a program or library"
    missing=$(ldd "$f" | grep 'not found' || true)
    [ -z "$missing" ] || fail "bin/$(basename "$f") misses libraries: $missing"
    paths=$(readelf -d "$f" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p' | tr ':' '\n' |
            grep -v '^\$ORIGIN$' || true)
    [ -z "$paths" ] || fail "bin/$(basename "$f") looks for libraries in $paths"
done
# The Client takes its prompt library from its own folder, not from anywhere else.
ldd "$root/bin/Client" | grep -q "libplatform_prompts.so => $root/bin/" ||
    fail "bin/Client does not load libplatform_prompts.so from its own folder"
echo "install: $(ls "$root/bin" | wc -l) binaries in bin/, $(ls "$root/config" | wc -l) files in config/, all libraries found"

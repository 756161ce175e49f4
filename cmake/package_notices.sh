#!/bin/sh
# Writes the licence notices of the libraries linked into a unit into its package's
# documentation folder, as licenses/<Debian package>.txt with an index, licenses/index.txt, and
# _main.html, the entry point of the documentation in an FMI 2.0 package, which links them.
#
#   package_notices.sh <link map> <build dir> <source dir> <documentation folder> <library>
#
# Linked are the archives of which the link took a member and the object files it loaded, as the
# linker's map file lists them; those inside the build or source tree, and the partitions of
# link-time optimisation, are the project's own code. Each linked file's notice is the copyright
# file of the Debian package that owns it. A file that no package owns, or whose package has no
# copyright file, gets none: a warning names it, and the package tests fail.
set -e
# The index's order and the tools' messages are the same whatever the builder's locale.
LC_ALL=C
export LC_ALL
map=$1
build=$2
source=$3
out=$4/licenses
library=$5

rm -rf "$out"
mkdir -p "$out"
index="$out/index.txt"
html="$out/../_main.html"
printf 'The libraries linked into %s, each with the Debian package it comes from and the file\nof that package'"'"'s copyright notice here.\n\n' "$library" > "$index"
printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>%s: licence notices</title></head>\n<body>\n<p>The libraries linked into %s, each with the Debian package it comes from and that\npackage'"'"'s copyright notice:</p>\n<ul>\n' "$library" "$library" > "$html"

# The members section lists one "archive(member)" a line (the file that needed it on the same
# line or the next, indented) and ends at its first blank line after an entry.
foreign=$(awk '
  /^Archive member included to satisfy reference by file/ { members = 1; next }
  members && /^$/ && entries { members = 0 }
  members && /^[^ ]/ { entries = 1; sub(/\(.*/, ""); print; next }
  /^LOAD / && $2 ~ /\.o$/ { print $2 }' "$map" | sort -u |
  while IFS= read -r file; do
    case "$file" in
      /*) ;;
      *) continue ;;
    esac
    path=$(realpath -ms "$file")
    case "$path" in
      "$build"/* | "$source"/* | *.ltrans.o) continue ;;
    esac
    printf '%s\n' "$path"
  done | sort -u)
if [ -z "$foreign" ]; then
  printf '</ul>\n</body></html>\n' >> "$html"
  exit 0
fi

# The owners of all in one query (dpkg is slow to start), under their names and the names their
# links resolve to, either of which a package may have installed: "package[:arch][, ...]: path".
owners=$(printf '%s\n' "$foreign" | while IFS= read -r path; do
  printf '%s\n%s\n' "$path" "$(realpath -m "$path")"
done | sort -u | xargs -d '\n' dpkg -S 2>/dev/null || true)
owner() {
  printf '%s\n' "$owners" |
    awk -F': ' -v path="$1" '$2 == path { sub(/[:,].*/, "", $1); print $1; exit }'
}

printf '%s\n' "$foreign" | while IFS= read -r path; do
  package=$(owner "$path")
  [ -n "$package" ] || package=$(owner "$(realpath -m "$path")")
  copyright=/usr/share/doc/$package/copyright
  if [ -z "$package" ] || [ ! -f "$copyright" ]; then
    echo "warning: $library links $path, which has no notice (no Debian package or copyright file)" >&2
    continue
  fi
  cp "$copyright" "$out/$package.txt"
  printf '%s %s\n' "$path" "$package"
done > "$out/linked"
# One line a linked file: its package with the package's version, and the notice.
packages=$(awk '{ print $2 }' "$out/linked" | sort -u)
if [ -n "$packages" ]; then
  # shellcheck disable=SC2086
  dpkg-query -W -f='${Package} ${Version}\n' $packages > "$out/versions" 2>/dev/null || true
  awk 'NR == FNR { version[$1] = $2; next }
       { printf "%s: %s %s, %s.txt\n", $1, $2, version[$2], $2 }' "$out/versions" "$out/linked" |
    sort >> "$index"
  awk 'NR == FNR { version[$1] = $2; next }
       { printf "<li>%s: %s %s, <a href=\"licenses/%s.txt\">notice</a></li>\n",
                $1, $2, version[$2], $2 }' "$out/versions" "$out/linked" | sort >> "$html"
fi
printf '</ul>\n</body></html>\n' >> "$html"
rm -f "$out/linked" "$out/versions"

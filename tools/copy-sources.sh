#!/bin/sh
# Copies the package's sources from ROOT into DEST for a private build: the
# files as git sees them (tracked and new, nothing ignored), else everything
# but build products, and never the Makevars configure wrote for the work
# tree, so that no object of one build can leak into another.
#
# Usage: tools/copy-sources.sh ROOT DEST   (DEST must exist)

root=$1
dest=$2
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf -) | tar -xf - -C "$dest" || exit 1
else
  (cd "$root" && tar -cf - --exclude=./.lib --exclude='*.o' --exclude='*.so' --exclude=./.git .) | tar -xf - -C "$dest" || exit 1
fi
rm -f "$dest/src/Makevars"

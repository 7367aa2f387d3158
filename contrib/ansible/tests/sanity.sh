#!/bin/sh
# Runs ansible-test's sanity tests of this collection in a copy of it laid out
# as ansible-test wants (ansible_collections/tarvon/quillbox), so nothing it
# leaves behind lands in the source.
#
#   tests/sanity.sh            the tests that need nothing from PyPI (offline)
#   tests/sanity.sh --all      every test; ansible-test then fetches the pinned
#                              linters of each into a virtual environment
#
# Other arguments go to ansible-test as they are (--test NAME, -v).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/ansible_collections/tarvon"
# A plain copy, links kept as links: the collection must hold up when copied
# so (a link out of the folder breaks there, and the symlinks test says so).
cp -R "$here" "$work/ansible_collections/tarvon/quillbox"
rm -rf "$work/ansible_collections/tarvon/quillbox/"*.tar.gz

cd "$work/ansible_collections/tarvon/quillbox"
# ansible-test's own Python (its first line), which need not be the first on PATH.
interpreter=$(sed -n '1s/^#! *//p' "$(command -v ansible-test)")
skip=""
if [ "${1:-}" = "--all" ]; then
  shift
else
  # A test that has a requirements file needs its pinned packages from PyPI;
  # pslint needs PowerShell, which a Linux control node does not have.
  requirements=$($interpreter -c 'import ansible_test, os
print(os.path.join(os.path.dirname(ansible_test.__file__), "_data", "requirements"))')
  for test in $(ansible-test sanity --list-tests 2>/dev/null); do
    if [ -e "$requirements/sanity.$test.txt" ] || [ "$test" = pslint ]; then
      skip="$skip --skip-test $test"
    fi
  done
fi

python=$($interpreter -c 'import sys; print("%d.%d" % sys.version_info[:2])')
# shellcheck disable=SC2086
exec ansible-test sanity --color no --python "$python" $skip "$@"

#!/usr/bin/env bash
# cmake --install into a staging tree, plain and stripped as the package does
# it: every file lands in its place, the installed programs still carry their
# resource block and run, and the desktop files pass their validators.
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

id=$QB_APP_ID
[[ $(sed -n 's/^Icon=//p' "$QB_BUILD_DIR/dist/$id.desktop") == "$id" ]] || fail "no desktop entry $id.desktop in $QB_BUILD_DIR/dist"
expected_files=(
  bin/QBSetup bin/qbsetup-cli bin/qbsim
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  share/man/man1/QBSetup.1.gz share/man/man1/qbsetup-cli.1.gz share/man/man1/qbsim.1.gz
  share/bash-completion/completions/qbsetup-cli
  share/doc/qbsetup/copyright share/doc/qbsetup/changelog.gz share/doc/qbsetup/README
  share/qbsetup/result.schema.json share/qbsetup/show.schema.json share/qbsetup/discover.schema.json
)
for size in 16 32 48 64 128 256; do
  expected_files+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
expected_files+=("share/icons/hicolor/scalable/apps/$id.svg")

# The width and height of a PNG file, from its header.
png_size() { od -An -j16 -N8 -tu1 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }

for strip in "" --strip; do
  stage=$work/stage${strip}
  prefix=$stage/usr
  if ! DESTDIR=$stage cmake --install "$QB_BUILD_DIR" --prefix /usr $strip >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install $strip"
    continue
  fi
  for f in "${expected_files[@]}"; do
    [[ -f $prefix/$f ]] || fail "$strip: $f is not installed"
  done
  for size in 16 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [[ -f $icon && $(png_size "$icon") == "${size}x${size}" ]] || fail "$strip: icon $icon is not ${size}x${size}"
  done

  # The appended block survived: every entry checks out, and the texts are
  # the ones of the build.
  for program in QBSetup qbsetup-cli; do
    if ! "$QB_BIN_DIR/qbpack" list "$prefix/bin/$program" >"$work/list" 2>&1; then
      cat "$work/list"
      fail "$strip: qbpack list of the installed $program"
    fi
    if ! cmp -s <(grep -v '^QBSETUP \|^catalogue' "$work/list" | awk '{print $1, $NF}') \
      <("$QB_BIN_DIR/qbpack" list "$QB_BIN_DIR/$program" | grep -v '^QBSETUP \|^catalogue' | awk '{print $1, $NF}'); then
      fail "$strip: the installed $program lists other entries than the built one"
    fi
  done
  text=$("$QB_BIN_DIR/qbpack" text "$prefix/bin/QBSetup" en 783)
  [[ $text == "Connecting to Quillbox..." ]] || fail "$strip: text 783 of the installed QBSetup is \"$text\""

  # The installed programs run.
  [[ $("$prefix/bin/QBSetup" --version) == "QBSetup $QB_VERSION" ]] || fail "$strip: QBSetup --version"
  "$prefix/bin/QBSetup" --help | grep -q '^Usage: QBSetup' || fail "$strip: QBSetup --help"
  [[ $("$prefix/bin/qbsim" --version) == "qbsim $QB_VERSION" ]] || fail "$strip: qbsim --version"
  [[ $("$prefix/bin/qbsetup-cli" --version) == "qbsetup-cli $QB_VERSION" ]] || fail "$strip: qbsetup-cli --version"
  # Its own texts, from its own block: nothing listens on port 1.
  "$prefix/bin/qbsetup-cli" --lang en --tcp 127.0.0.1:1 --timeout 300 show 2>"$work/cli.err"
  code=$?
  [[ $code == 3 ]] || fail "$strip: qbsetup-cli without a device ended with $code, not 3"
  grep -q "Connecting to Quillbox..." "$work/cli.err" || fail "$strip: qbsetup-cli shows no texts: $(cat "$work/cli.err")"
  # A staging tree is not a system folder: the log lands beside the program.
  "$prefix/bin/QBSetup" Halt || fail "$strip: QBSetup Halt"
  grep -q "Halted from param." "$prefix/bin/QBSetup.LOG" || fail "$strip: QBSetup Halt wrote no log line"
done

prefix=$work/stage/usr
# The scalable icon is the same drawing: a well-formed SVG of a 16-unit square.
python3 - "$prefix/share/icons/hicolor/scalable/apps/$id.svg" <<'PY' || fail "the scalable icon is no SVG"
import sys, xml.dom.minidom
svg = xml.dom.minidom.parse(sys.argv[1]).documentElement
assert svg.tagName == "svg" and svg.getAttribute("viewBox") == "0 0 16 16"
assert len(svg.getElementsByTagName("polygon")) + len(svg.getElementsByTagName("rect")) > 4
PY

# Debian's security updates of the C++ runtime reach every program: none
# carries a copy of its own.
for program in QBSetup qbsetup-cli qbsim; do
  if ! readelf -d "$prefix/bin/$program" | grep -q 'NEEDED.*libstdc++'; then
    fail "$program does not use the shared libstdc++"
  fi
done
# Other people's code compiled into a program is named for it in the
# copyright file: the JSON library's (its exception texts stay in every build).
for program in QBSetup qbsetup-cli qbsim; do
  if grep -q 'json.exception' "$prefix/bin/$program" &&
    ! awk -v RS= -v f="usr/bin/$program" '$1 == "Files:" && index($0 "\n", " " f) && /License:.*Expat/' \
      "$prefix/share/doc/qbsetup/copyright" | grep -q .; then
    fail "$program holds the JSON library, which the copyright file does not name for it"
  fi
done

if command -v desktop-file-validate >/dev/null; then
  # Hints too: one that counts two main categories puts the entry into two menus.
  validated=$(desktop-file-validate "$prefix/share/applications/$id.desktop" 2>&1) && [[ -z $validated ]] ||
    fail "desktop-file-validate: $validated"
fi
if command -v appstreamcli >/dev/null; then
  # Pedantic remarks too: they are what AppStream advises (a lower-case ID).
  appstreamcli validate --pedantic --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 &&
    ! grep -q '^[EWIP]:' "$work/as.log" || {
    cat "$work/as.log"
    fail "appstreamcli validate"
  }
fi
# The manual pages say what a user looks them up for: exit codes, files, the
# serial group; and man finds nothing wrong in them.
for page in QBSetup qbsetup-cli qbsim; do
  file=$prefix/share/man/man1/$page.1.gz
  [[ -f $file ]] || continue
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns about $page(1): $warnings"
  fi
  for part in "Exit" "dialout" "EXAMPLES"; do
    zcat "$file" | grep -qi "$part" || fail "$page(1) lacks $part"
  done
done
# The tool's page has the sections a Debian user looks for, its synopsis where
# it belongs, and names the installed schemas.
for part in '^\.SH SYNOPSIS' '^\.SH "EXIT STATUS"' '^\.SH ENVIRONMENT' '^\.SH FILES' '^\.SH EXAMPLES' \
  '^\.SH "SEE ALSO"' '^\.SH "REPORTING BUGS"' 'result\.schema\.json'; do
  zcat "$prefix/share/man/man1/qbsetup-cli.1.gz" | grep -q "$part" || fail "qbsetup-cli(1) lacks $part"
done
zcat "$prefix/share/man/man1/qbsetup-cli.1.gz" | sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' | grep -q 'discover' ||
  fail "qbsetup-cli(1) keeps the synopsis of discover outside SYNOPSIS"
for schema in result show discover; do
  python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$prefix/share/qbsetup/$schema.schema.json" ||
    fail "the installed $schema.schema.json is no JSON"
done
for part in QBSetup.INI QBSetup.LOG .config/QBSetup; do
  zcat "$prefix/share/man/man1/QBSetup.1.gz" | grep -q "$part" || fail "QBSetup(1) lacks $part"
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install: every file in place, the programs run from the staging tree"

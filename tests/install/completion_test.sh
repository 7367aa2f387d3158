#!/usr/bin/env bash
# The bash completion of qbsetup-cli: one line typed up to the cursor, the
# words offered. Runs the completion function directly, as bash would.
set -uo pipefail
# The completion as the build wrote it, with the keys of the tool.
source "$QB_BUILD_DIR/dist/qbsetup-cli.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/units" "$work/dev/serial/by-id"
: >"$work/dev/ttyUSB0"
: >"$work/dev/ttyACM1"
: >"$work/dev/serial/by-id/usb-Serial_Adapter-if00-port0"
export QBSETUP_CLI_DEV_DIR=$work/dev
cd "$work/files" || exit 1
: >hosts.txt
: >plan.ini
: >units/last.html
: >units/notes.txt

failures=0
offered() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  COMPREPLY=()
  _qbsetup_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
check() {
  local line=$1 expected=$2 got
  got=$(offered "$line")
  if [[ $got != "$expected" ]]; then
    printf 'FAIL: "%s"\n  expected: %s\n  offered:  %s\n' "$line" "$expected" "$got"
    failures=$((failures + 1))
  fi
}

check "qbsetup-cli --ser" "--serial"
check "qbsetup-cli --tcp h --port 99 sh" "show"
check "qbsetup-cli --tcp 10.0.0.5:99 s" "script set show"
check "qbsetup-cli --tcp 10.0.0.5 --lang " "cs cz en sk"
check "qbsetup-cli --model m" "metal"
check "qbsetup-cli --serial " "$work/dev/serial/by-id/usb-Serial_Adapter-if00-port0 $work/dev/ttyACM1 $work/dev/ttyUSB0"
check "qbsetup-cli --serial $work/dev/ttyU" "$work/dev/ttyUSB0"
check "qbsetup-cli --tcp h set sp" "speed="
check "qbsetup-cli --tcp h set speed=9600 par" "parity="
check "qbsetup-cli --tcp h set parity=" "E M N O S"
check "qbsetup-cli --tcp h script flow=x" "xon/xoff"
check "qbsetup-cli --tcp h set tcpsetup=o" "off on"
check "qbsetup-cli --tcp h set download=R" "RAW RepBuf"
check "qbsetup-cli --tcp h set ip=" ""
check "qbsetup-cli --hosts h" "hosts.txt"
check "qbsetup-cli --hosts " "- hosts.txt plan.ini units"
check "qbsetup-cli --trace p" "plan.ini"
check "qbsetup-cli --hosts hosts.txt --report units/" "units/last.html"
check "qbsetup-cli --hosts hosts.txt --report u" "units/"
check "qbsetup-cli --hosts hosts.txt apply p" "plan.ini"
check "qbsetup-cli --hosts hosts.txt apply plan.ini --c" "--canary --check"
check "qbsetup-cli --hosts hosts.txt apply plan.ini --ma" "--max-fail"
check "qbsetup-cli --hosts hosts.txt --only failed,un" "failed,unchanged failed,unverified"
check "qbsetup-cli --hosts hosts.txt backup " "units"
check "qbsetup-cli discover 10.0.0.0/24 --j" "--json"
check "qbsetup-cli --timeout " ""
# Options after every command, and only those that work with it.
check "qbsetup-cli --tcp h set speed=9600 --n" "--net-changes --no-reboot"
check "qbsetup-cli --serial x factory-defaults --y" "--yes"
check "qbsetup-cli --serial x erase-flash --as" ""
check "qbsetup-cli --tcp h show --ve" "--version"
check "qbsetup-cli discover 10.0.0.0/24 --ve" "--verbose --version"
# The --opt=value form (bash replaces what follows "=", one of its word
# breaks), and an option's value after a command.
check "qbsetup-cli --model=m" "metal"
check "qbsetup-cli --tcp h show --lang=s" "sk"
check "qbsetup-cli --hosts=h" "hosts.txt"
check "qbsetup-cli --tcp h backup units --trace=p" "plan.ini"
check "qbsetup-cli --tcp h backup units --report=u" "units/"
check "qbsetup-cli --hosts hosts.txt show --only=failed,n" "failed,not-contacted"
breaks=$COMP_WORDBREAKS
COMP_WORDBREAKS=${COMP_WORDBREAKS//=/}
check "qbsetup-cli --model=m" "--model=metal"
check "qbsetup-cli --tcp h set flow=rts" "flow=rts/cts"
COMP_WORDBREAKS=$breaks
check "qbsetup-cli --tcp h set speed=9600 --serial $work/dev/ttyA" "$work/dev/ttyACM1"
# A key already given is not offered again.
check "qbsetup-cli --tcp h set speed=9600 s" "stopbits="
check "qbsetup-cli --tcp h script parity=E stopbits=2 p" "port="
# help and the commands; after "--" no option is offered.
check "qbsetup-cli help ba" "backup"
check "qbsetup-cli -- sh" "show"
check "qbsetup-cli --tcp h -- set --" ""
check "qbsetup-cli pro" "provision"
check "qbsetup-cli provision --watch " "units"
check "qbsetup-cli provision --pool 10.0.0.20-40 --p" "--pool --present"
check "qbsetup-cli provision --units h" "hosts.txt"
check "qbsetup-cli --hosts hosts.txt backup --l" "--labels --lang"

# Every option the tool documents is offered, before a command or after
# the one it belongs to.
if [[ -x $QB_BIN_DIR/qbsetup-cli ]]; then
  all=" $(offered "qbsetup-cli --") "
  while read -r option; do
    if [[ $all != *" $option "* ]]; then
      echo "FAIL: --help documents $option, the completion does not offer it"
      failures=$((failures + 1))
    fi
  done < <("$QB_BIN_DIR/qbsetup-cli" --help | grep -oE '^  --[a-z-]+' | sed 's/^ *//')
fi

if ((failures > 0)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "completion: all cases offered what they should"

# Bash completion for qbsetup-cli: options, commands, the keys of set and
# script with their values, the machine's serial ports after --serial, files
# and folders where the tool reads or writes them.

_qbsetup_cli_ports() {
  # The ports a technician plugs in come first, as in the guide's list.
  local dev=${QBSETUP_CLI_DEV_DIR:-/dev} p
  for p in "$dev"/serial/by-id/* "$dev"/ttyUSB* "$dev"/ttyACM* "$dev"/ttyS*; do
    [[ -e $p ]] && printf '%s\n' "$p"
  done
}

_qbsetup_cli() {
  # Words are split at blanks only: the default word breaks also cut at "="
  # and ":", which would tear speed=9600 and HOST:PORT apart.
  local line=${COMP_LINE:0:COMP_POINT}
  local cur=${line##*[[:space:]]}
  local -a words
  read -ra words <<<"${line%"$cur"}"
  local prev=${words[${#words[@]}-1]}

  local options="--tcp --serial --model --timeout --net-changes --lang --trace
    --json --yes --no-reboot --as-guide --quiet --hosts --parallel --port --verbose
    --check --diff --only --retry --report --canary --max-fail --help
    --version"
  local commands="show set script factory-defaults erase-flash reboot discover
    backup apply"
  # The keys and their values are those of the settings table
  # (device/settings_table.cpp); tests/cli/settings_lists_test.cpp holds
  # them to it.
  local keys="download= speed= databits= parity= stopbits= flow= ip= port=
    mask= gateway= access= tcpsetup="
  local reply=()

  case $prev in
    --serial)
      mapfile -t reply < <(compgen -W "$(_qbsetup_cli_ports)" -- "$cur")
      # Any other device path may be typed.
      ((${#reply[@]} == 0)) && mapfile -t reply < <(compgen -f -- "$cur")
      COMPREPLY=("${reply[@]}")
      return 0
      ;;
    --hosts)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
      return 0
      ;;
    --trace | --report)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
    --only)
      # A list: the states after the last comma.
      local picked=${cur%"${cur##*,}"}
      mapfile -t reply < <(compgen -W "changed unchanged would-change failed unverified skipped
        not-contacted" -- "${cur##*,}")
      COMPREPLY=("${reply[@]/#/$picked}")
      return 0
      ;;
    --model)
      mapfile -t COMPREPLY < <(compgen -W "plastic metal" -- "$cur")
      return 0
      ;;
    --lang)
      mapfile -t COMPREPLY < <(compgen -W "cz en sk" -- "$cur")
      return 0
      ;;
    --tcp | --timeout | --parallel | --port | --retry | --canary | --max-fail)
      COMPREPLY=()
      return 0
      ;;
  esac

  # The command is the first word that is neither an option nor its value.
  local command="" i w
  for ((i = 1; i < ${#words[@]}; i++)); do
    w=${words[i]}
    case $w in
      --tcp | --serial | --model | --timeout | --lang | --trace | --hosts | --parallel | --port | \
        --only | --retry | --report | --canary | --max-fail) ((i++)) ;;
      -*) ;;
      *)
        command=$w
        break
        ;;
    esac
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return 0
  fi

  case $command in
    set | script)
      if [[ $cur == *=* ]]; then
        local key=${cur%%=*} value=${cur#*=} values=""
        case $key in
          download) values="RAW RepBuf" ;;
          speed) values="300 600 1200 2400 4800 9600 19200 38400 57600 115200" ;;
          databits) values="7 8" ;;
          parity) values="N O E M S" ;;
          stopbits) values="1 2" ;;
          flow) values="none rts/cts xon/xoff heartbeat enqack" ;;
          tcpsetup) values="on off" ;;
        esac
        mapfile -t reply < <(compgen -W "$values" -- "$value")
        # With "=" among the word breaks, bash replaces only what follows it.
        if [[ $COMP_WORDBREAKS != *=* ]]; then
          reply=("${reply[@]/#/$key=}")
        fi
        COMPREPLY=("${reply[@]}")
      else
        mapfile -t COMPREPLY < <(compgen -W "$keys" -- "$cur")
        compopt -o nospace 2>/dev/null
      fi
      ;;
    apply)
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--check --diff --canary --max-fail" -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      ;;
    backup)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    discover)
      mapfile -t COMPREPLY < <(compgen -W "--port --timeout --parallel --json --verbose" -- "$cur")
      ;;
    *)
      COMPREPLY=()
      ;;
  esac
  return 0
}

complete -F _qbsetup_cli qbsetup-cli

# Bash completion for the QZ table tools: each program's switches, the drives that
# exist (C, and every letter whose QZ_DRIVE_x is set) after /D, and the application
# prefixes of the product directory for QZTBLINS and QZTBLREM.
#
# Installed as share/bash-completion/completions/QZTBLINS, with the other programs'
# names linked to it, so that bash-completion loads it when any of them is completed
# first; sourcing it by hand works as well.
#
# The prefixes are the xx of the product's QZxxTABL.LD4 files; for QZTBLREM also those
# that the slots of QZTABTAB.LD4 hold, read by the QZTBLTXT found on PATH (it reads a
# regular file, bounded, and changes nothing); without it, the file names alone.

# The drives that exist, one letter a line.
_qztables_drives() {
  local letter variable
  for letter in {A..Z}; do
    variable=QZ_DRIVE_$letter
    if [[ $letter == C || -n ${!variable-} ]]; then
      printf '%s\n' "$letter"
    fi
  done
}

# The host directory that is the root of drive $1.
_qztables_root() {
  local variable=QZ_DRIVE_$1
  if [[ -n ${!variable-} ]]; then
    printf '%s\n' "${!variable}"
  elif [[ $1 == C ]]; then
    printf '/\n'
  fi
}

# The current drive: the one whose root holds the working directory (the deepest such
# root, the lowest letter on a tie), else C; as the tools find it.
_qztables_current_drive() {
  local here best=C longest=-1 letter root
  here=$(pwd -P 2>/dev/null) || here=$PWD
  for letter in $(_qztables_drives); do
    root=$(_qztables_root "$letter")
    root=$(cd -- "$root" 2>/dev/null && pwd -P) || continue
    [[ $root == / ]] && root=
    if [[ $here == "$root" || $here == "$root"/* ]] && ((${#root} > longest)); then
      best=$letter
      longest=${#root}
    fi
  done
  printf '%s\n' "$best"
}

# The host path of the product directory QZSYS of drive $1 (letter case as the tools
# ignore it), or nothing.
_qztables_product() {
  local root found restore
  root=$(_qztables_root "$1")
  [[ -n $root ]] || return 0
  restore=$(shopt -p nocaseglob nullglob)
  shopt -s nocaseglob nullglob
  for found in "${root%/}"/QZSY[S]; do
    if [[ -d $found ]]; then
      printf '%s\n' "$found"
      break
    fi
  done
  eval "$restore"
}

# The prefixes of the application tables in product directory $1, upper-cased.
_qztables_table_prefixes() {
  local file name restore
  restore=$(shopt -p nocaseglob nullglob)
  shopt -s nocaseglob nullglob
  for file in "$1"/QZ??TABL.LD[4]; do
    [[ -f $file ]] || continue
    name=${file##*/}
    printf '%s\n' "${name:2:2}"
  done | tr '[:lower:]' '[:upper:]'
  eval "$restore"
}

# Slot number and prefix, one slot a line, of the table of tables in product directory
# $1, as QZTBLTXT prints it; nothing without QZTBLTXT or a regular QZTABTAB.LD4.
_qztables_slots() {
  local file restore line pattern='^slot +([0-9]+) +"([^"\\]{2})"'
  restore=$(shopt -p nocaseglob nullglob)
  shopt -s nocaseglob nullglob
  for file in "$1"/QZTABTA[B].LD4; do
    [[ -f $file ]] && break
    file=
  done
  eval "$restore"
  [[ -n ${file-} ]] && command -v QZTBLTXT >/dev/null 2>&1 || return 0
  QZTBLTXT /T "$file" 2>/dev/null | while IFS= read -r line; do
    if [[ $line =~ $pattern ]]; then
      printf '%s %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
  done
}

# Adds to COMPREPLY each candidate that begins with $cur, letter case ignored, as the
# tools take their switches and prefixes; quoted for the shell.
_qztables_offer() {
  local candidate upper_cur=${cur^^}
  for candidate in "$@"; do
    if [[ ${candidate^^} == "$upper_cur"* ]]; then
      COMPREPLY+=("$(printf '%q' "$candidate")")
    fi
  done
}

# Completes the word $cur of the command line "$@" (the program first).
_qztables_complete_words() {
  local program=${1##*/} word letter drive= have_prefix= product
  program=${program^^}
  shift
  local -A given=()
  for word in "$@"; do
    if [[ $word == /? || $word == /?* ]]; then
      letter=${word:1:1}
      given[${letter^^}]=1
      if [[ ${letter^^} == D && ${#word} -ge 3 ]]; then drive=${word:2:1}; drive=${drive^^}; fi
    elif [[ -n $word && $word != \>* ]]; then
      have_prefix=1
    fi
  done
  local drives=() switches=()
  if [[ -z ${given[D]-} ]]; then
    for letter in $(_qztables_drives); do drives+=("/D$letter"); done
  fi
  case $program in
    QZTBLPRV)
      if (($# == 0)); then
        _qztables_offer QZTBLINS QZTBLREM QZTBLDEL QZTBLUND QZTBLTXT --help --version
      else
        _qztables_complete_words "$@"
      fi
      return
      ;;
    QZTBLINS | QZTBLREM)
      switches=("${drives[@]}")
      [[ -n ${given[N]-} ]] || switches+=(/N)
      ;;
    QZTBLUND | QZTBLDEL) switches=("${drives[@]}") ;;
    QZTBLCHK)
      switches=("${drives[@]}")
      [[ -n ${given[G]-} ]] || switches+=(/G)
      ;;
    QZTBLTXT)
      for letter in A F T P; do
        [[ -n ${given[$letter]-} ]] || switches+=("/$letter")
      done
      # A switch is a slash and a letter; a lone slash is taken for one (a file at the
      # root is reached as //NAME, as QZTBLTXT reads it).
      if [[ $cur == / || $cur == /? ]]; then
        _qztables_offer "${switches[@]}"
      elif (($# == 0)) && [[ $cur == -* ]]; then
        _qztables_offer --help --version
        return
      fi
      if [[ $cur != / ]]; then
        local file
        while IFS= read -r file; do COMPREPLY+=("$file"); done < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
      fi
      return
      ;;
    *) return ;;
  esac
  # --help and --version stand alone.
  (($# == 0)) && switches+=(--help --version)
  if [[ $program == QZTBLINS || $program == QZTBLREM ]] && [[ -z $have_prefix && $cur != /* ]]; then
    [[ -n $drive ]] || drive=$(_qztables_current_drive)
    product=$(_qztables_product "$drive")
    if [[ -n $product ]]; then
      local prefixes=() number prefix
      mapfile -t prefixes < <(_qztables_table_prefixes "$product")
      if [[ $program == QZTBLREM ]]; then
        while read -r number prefix; do prefixes+=("$prefix"); done < <(_qztables_slots "$product")
      fi
      mapfile -t prefixes < <(printf '%s\n' "${prefixes[@]}" | sort -u)
      _qztables_offer "${prefixes[@]}"
    fi
  fi
  if [[ $program == QZTBLREM && -z ${given[N]-} && ${cur^^} == /N* ]]; then
    # The numbers of the slots that hold a prefix.
    [[ -n $drive ]] || drive=$(_qztables_current_drive)
    product=$(_qztables_product "$drive")
    local number prefix numbers=()
    if [[ -n $product ]]; then
      while read -r number prefix; do numbers+=("/N$number"); done < <(_qztables_slots "$product")
    fi
    _qztables_offer "${numbers[@]}"
  fi
  _qztables_offer "${switches[@]}"
  # /N waits for its number.
  if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == /N ]]; then
    compopt -o nospace 2>/dev/null
  fi
}

# The completion function of every program: COMP_WORDS and COMP_CWORD as bash gives them.
_qztables() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}
  _qztables_complete_words "${COMP_WORDS[@]:0:COMP_CWORD}"
}

complete -F _qztables QZTBLINS QZTBLREM QZTBLUND QZTBLDEL QZTBLTXT QZTBLCHK QZTBLPRV

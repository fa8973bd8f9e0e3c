#!/usr/bin/env bash
# The bash completion of the programs: sourced, its function is called on sample
# command lines (COMP_WORDS and COMP_CWORD as bash sets them) over a product on drive
# C and another on drive E, and what it offers is compared with the expected words.
# Then, where bash-completion is installed, its loader finds the completion of every
# program in the layout that the installation makes.
#
#   completion_test.sh SCRIPT COMPLETIONS_DIR QZTBLTXT SAMPLE_QZSYS
set -uo pipefail
script=$1 completions=$2 text_program=$3 sample=$4
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for variable in $(compgen -v QZ_DRIVE_); do unset "$variable"; done
export QZ_DRIVE_C=$work/c QZ_DRIVE_E=$work/e
mkdir -p "$work/c" "$work/e/QZSYS" "$work/bin"
cp -r "$sample" "$work/c/QZSYS"
# A table file in lower case, one whose prefix the shell would expand, a file that is
# no table and a hidden one.
cp "$sample/QZARTABL.LD4" "$work/c/QZSYS/qzxytabl.ld4"
cp "$sample/QZARTABL.LD4" "$work/c/QZSYS/QZ\$ATABL.LD4"
: >"$work/c/QZSYS/QZARTABL.BAK"
: >"$work/c/QZSYS/.QZHHTABL.LD4"
cp "$sample/QZGLTABL.LD4" "$work/e/QZSYS/QZEETABL.LD4"
# Slot 5 of C's table of tables holds ZZ, which has no table file.
"$text_program" "$work/c/QZSYS/QZTABTAB.LD4" | sed 's/^slot 5   free  /slot 5   "ZZ"  /' >"$work/slots.txt"
"$text_program" /A "$work/slots.txt" "$work/c/QZSYS/QZTABTAB.LD4" || fail "could not put ZZ into slot 5"
ln -s "$text_program" "$work/bin/QZTBLTXT"

# What the completion offers for the words before the last, the last being the word
# completed; one word a line, sorted.
offered() {
  (
    # shellcheck source=/dev/null
    source "$script"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _qztables
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
  )
}

# expect "EXPECTED WORDS" WORD... : the completion of the last word.
expect() {
  local want
  want=$(printf '%s\n' $1 | LC_ALL=C sort)
  shift
  local got
  got=$(offered "$@")
  [ "$got" = "$want" ] || fail "[$*]: expected {$(echo $want)}, got {$(echo $got)}"
}

cd "$work/c"
PATH=$work/bin:$PATH
# Prefixes: the product's QZxxTABL.LD4 files (any letter case), for QZTBLREM also the
# slots' prefixes; drives: C and E, which have a root.
expect 'AR GL IN PY XY \$A /DC /DE /N --help --version' QZTBLINS ''
expect 'IN' QZTBLINS i
expect '/DC /DE /N' QZTBLINS IN /
expect '/DC /DE' QZTBLINS IN /d
expect '/N' QZTBLINS IN /DC /
expect 'EE /N' QZTBLINS /de ''
expect '/DC /DE /N' QZTBLINS IN ''
expect 'AR GL IN PY XY ZZ \$A /DC /DE /N --help --version' QZTBLREM ''
expect 'ZZ' QZTBLREM z
expect '/N /N1 /N2 /N3 /N5' QZTBLREM /n
expect '/N /N1 /N2 /N3 /N5' QZTBLREM AR /N
expect '/DC /DE' QZTBLREM /N2 /D
expect '/DC /DE --help --version' QZTBLUND ''
expect '/DC /DE --help --version' QZTBLDEL ''
expect '/DC /DE /G' QZTBLCHK /
expect '--help --version' QZTBLCHK -
expect '--help --version' QZTBLTXT --
expect '' QZTBLINS IN --
expect '/G' QZTBLCHK /DE /
expect '/F /P /T' QZTBLTXT /A /
expect 'QZSYS/QZTABTAB.LD4' QZTBLTXT QZSYS/QZTA
expect 'QZTBLDEL QZTBLINS QZTBLREM QZTBLTXT QZTBLUND --help --version' QZTBLPRV ''
expect 'QZTBLREM' QZTBLPRV qztblr
expect 'IN' QZTBLPRV QZTBLINS I
expect '/N /N1 /N2 /N3 /N5' QZTBLPRV qztblrem /n
# The current drive is E where the working directory is below its root.
(cd "$work/e/QZSYS" && expect 'EE /DC /DE /N --help --version' QZTBLINS '')
# Without QZTBLTXT on PATH, the slots are not read; the file names still count.
PATH=/usr/bin:/bin expect 'AR GL IN PY XY \$A /DC /DE /N --help --version' QZTBLREM ''
# A drive without a product directory has no prefixes.
QZ_DRIVE_F=$work/f expect '/N' QZTBLINS /DF ''

# The installed layout, loaded as bash-completion loads a command's completion.
loader=/usr/share/bash-completion/bash_completion
if [ ! -r "$loader" ]; then
  echo "skipped the loader's part: bash-completion is not installed ($loader)"
else
  mkdir -p "$work/user"
  ln -s "$completions" "$work/user/completions"
  for program in QZTBLINS QZTBLREM QZTBLUND QZTBLDEL QZTBLTXT QZTBLCHK QZTBLPRV; do
    [ -e "$completions/$program" ] || fail "no completion $completions/$program"
    loaded=$(BASH_COMPLETION_USER_DIR=$work/user bash --norc --noprofile -c '
      source "$1"
      if declare -F _comp_load >/dev/null; then _comp_load "$2"; else __load_completion "$2"; fi
      complete -p "$2"' _ "$loader" "$program" 2>&1)
    [[ $loaded == *"-F _qztables "*"$program"* ]] || fail "bash-completion does not load $program: $loaded"
  done
fi

[ $failures -eq 0 ] || exit 1
echo "completion: every case passed"

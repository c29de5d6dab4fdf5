#!/usr/bin/env bash
# Checks the installed manual page and bash completion of corvel against the
# installed tool's own --help: every command of `corvel --help` has a section
# in the page, every option of every `corvel COMMAND --help` is an item of
# its section and is completed after its command, an option whose value is a
# list of choices ("8|16") completes to those, and `corvel to` completes to
# `tone`.
#   tests/install/tool_manual.sh PREFIX
set -euo pipefail
prefix=$1
corvel=$prefix/bin/corvel
page=$prefix/share/man/man1/corvel.1
completion=$prefix/share/bash-completion/completions/corvel
fail() { echo "manual check: $*" >&2; exit 1; }
[ -f "$page" ] || fail "corvel.1 is not installed in share/man/man1"
[ -f "$completion" ] || fail "the completion is not installed in share/bash-completion/completions"

# man renders the page without a warning; plain ASCII, one line per item.
rendered=$(LC_ALL=C MANWIDTH=200 man --warnings -l "$page" 2>"$page.warnings" | col -bx)
[ ! -s "$page.warnings" ] || fail "man warns about corvel.1: $(head -n 3 "$page.warnings")"
rm -f "$page.warnings"
version=$("$corvel" --version)
grep -q "^${version}  *" <<<"$rendered" || fail "the page's footer does not say '$version'"

# The completion loads into a non-interactive bash and completes as asked.
# complete_words WORD... prints the completions of the last word.
complete_words() {
  bash -c 'source "$1"; shift
    complete -p corvel | grep -q -- "-F _corvel" || exit 3
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _corvel corvel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' complete_words "$completion" "$@" \
    || fail "the completion does not load and register _corvel for corvel"
}
[ "$(complete_words corvel to)" = tone ] || fail "'corvel to<Tab>' does not complete to 'tone'"

commands=$("$corvel" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' | sort -u)
for expected in tone hue table demo; do
  grep -qx "$expected" <<<"$commands" || fail "no $expected among the commands of corvel --help"
done
for word in $commands --help --version; do
  grep -qx -- "$word" <<<"$(complete_words corvel '')" || fail "'corvel <Tab>' does not offer $word"
done

checked=0
for command in $commands; do
  section=$(awk -v heading="   corvel $command" \
    '$0 == heading { on = 1; next } /^   [^ ]/ || /^[^ ]/ { on = 0 } on' <<<"$rendered")
  [ -n "$section" ] || fail "the page has no section 'corvel $command'"
  offered=$(complete_words corvel "$command" -)
  # The option lines of the help: "  -o, --output-dir DIR   text" or "  --quiet   text".
  while read -r names value; do
    for option in ${names//,/ }; do
      grep -qE -- "^ +(-[-a-z0-9]+, )*${option}( |,|\$)" <<<"$section" \
        || fail "corvel $command --help has $option, the page's section does not list it"
      grep -qx -- "$option" <<<"$offered" \
        || fail "corvel $command --help has $option, its completion does not"
      checked=$((checked + 1))
      if [[ $value =~ ^[a-z0-9]+(\|[a-z0-9]+)+$ ]]; then
        [ "$(complete_words corvel "$command" "$option" '' | tr '\n' '|')" = "$value|" ] \
          || fail "corvel $command $option does not complete to its choices $value"
      fi
    done
  done < <("$corvel" "$command" --help \
    | sed -n 's/^  \(-[-a-z0-9]*\(, -[-a-z0-9]*\)*\)\( \([^ ]*\)\)\{0,1\}  .*/\1 \4/p; s/^  \(-[-a-z0-9]*\(, -[-a-z0-9]*\)*\)\( \([^ ]*\)\)\{0,1\}$/\1 \4/p')
done
[ "$checked" -gt 20 ] || fail "only $checked options found in the commands' help"
echo "manual check: corvel.1 and the completion name all $checked options of $(wc -w <<<"$commands") commands"

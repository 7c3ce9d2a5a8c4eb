# Bash completion for ostrel: commands, options, and the control's members as steps.
# Installed as share/bash-completion/completions/ostrel; the members come from
# "ostrel members", so they are those of the control registered in OSTREL_REGISTRY.

_ostrel_members() {
  # Properties as "Name=" (a put is what one types them for), methods as "Name".
  "${COMP_WORDS[0]}" members 2>/dev/null | awk '
    $2 == "property" && $3 == "put" { print $1 "="; next }
    $2 == "method" { print $1 }'
}

_ostrel() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="register unregister members typelib resources"
  local options="--json --bag --save --script --help --version"

  case $prev in
    --bag | --save | --script)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    register | unregister | typelib | resources | members)
      if [ "$COMP_CWORD" -eq 2 ] || [ "$prev" != members ]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        return
      fi
      ;;
  esac
  if [ "$COMP_CWORD" -ge 2 ]; then
    case ${COMP_WORDS[1]} in
      register | unregister | typelib | members)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
      resources)
        COMPREPLY=($(compgen -W "--extract" -- "$cur") $(compgen -f -- "$cur"))
        return
        ;;
    esac
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  # A value after "Name=": bash splits the word at '=' (COMP_WORDBREAKS), so the current
  # word is the value and the previous one is "=".
  if [ "$prev" = "=" ]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return
  fi
  local words
  words=$(_ostrel_members)
  [ "$COMP_CWORD" -eq 1 ] && words="$commands $words"
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
  # "FolderName=" is complete only with its value: no space after it.
  if [ ${#COMPREPLY[@]} -eq 1 ] && [[ ${COMPREPLY[0]} == *= ]]; then
    compopt -o nospace 2>/dev/null
  fi
}

complete -F _ostrel ostrel

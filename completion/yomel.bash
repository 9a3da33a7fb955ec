# bash completion for yomel                                  -*- shell-script -*-
#
# yomel [INPUT_ENCODING [OUTPUT_ENCODING [FILE_NAME]]]
# yomel [-f NAME] [-t NAME] [-o FILE | -i] [--newline=lf|crlf|cr] [--strict] [FILE...]
#
# In the positional form the first two words complete to the built-in encoding names,
# the aliases and the names of the definition files (*.txt) that sit beside the real
# program; the third completes file names. In the option form (a first word that is
# one of its options) the values of -f and -t complete to the same names, those of
# -o and the other words to file names, and a word that begins with - to the options.
# Encoding names match without regard to case, as the program compares them.

# Prints the directory that holds the real yomel program, symlinks resolved.
_yomel_program_dir() {
    local program=$1
    if [[ $program != */* ]]; then
        program=$(type -P -- "$program") || return 1
    fi
    [[ -n $program ]] || return 1
    local resolved
    resolved=$(readlink -f -- "$program" 2>/dev/null) && [[ -n $resolved ]] ||
        resolved=$program
    printf '%s\n' "${resolved%/*}"
}

# Fills COMPREPLY with the encoding names that begin with $2 (any case), each with
# the prefix $3 before it; $1 is "input" to offer the input-only modes too.
_yomel_names() {
    local side=$1 cur=$2 prefix=$3
    local -a names=(UTF-8 UTF-16BE UTF-16LE UTF-16 UTF-8-BOM DEFAULT -
                    Windows-31J Shift_JIS EUC-JP ISO-2022-JP
                    SJIS Shift-JIS x-sjis MS_Kanji csShiftJIS CP932 MS932 Windows-932
                    x-ms-cp932 csWindows31J
                    EUCJP EUC_JP x-euc-jp eucJP-ms eucJP-open ujis csEUCPkdFmtJapanese
                    Extended_UNIX_Code_Packed_Format_for_Japanese
                    JIS ISO2022JP ISO-2022-JP-MS CP50221 csISO2022JP
                    SJIS-DOCOMO SJIS-KDDI SJIS-SOFTBANK ISO-2022-JP-KDDI
                    Shift_JIS-2004 Shift_JISX0213 EUC-JIS-2004 EUC-JISX0213
                    ISO-2022-JP-2004 ISO-2022-JP-3
                    UTF8 csUTF8 UTF16BE UTF16LE)
    [[ $side == input ]] && names+=(E-Mail XML AUTO MIME)

    local dir file
    # Prefer the program the user is typing (./build/bin/yomel), else the one on PATH.
    if dir=$(_yomel_program_dir "${COMP_WORDS[0]}") ||
        dir=$(_yomel_program_dir yomel); then
        for file in "$dir"/*.txt; do
            [[ -f $file ]] || continue
            file=${file##*/}
            names+=("${file%.txt}")
        done
    fi

    local lower_cur=${cur,,} name
    for name in "${names[@]}"; do
        local lower_name=${name,,}
        [[ $lower_name == "$lower_cur"* ]] && COMPREPLY+=("$prefix$name")
    done
}

_yomel_files() {
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
}

# Whether the word begins the option form.
_yomel_is_option() {
    case $1 in
        -f* | -t* | -o* | -i | -l | -V | -h | --in-place | --strict | --from-code | \
            --from-code=* | --to-code | --to-code=* | --output | --output=* | --newline=*)
            return 0 ;;
    esac
    return 1
}

_yomel_options() {
    local cur=$1 prev=$2
    case $prev in
        -f | --from-code) _yomel_names input "$cur" ""; return 0 ;;
        -t | --to-code) _yomel_names output "$cur" ""; return 0 ;;
        -o | --output) _yomel_files "$cur"; return 0 ;;
    esac
    case $cur in
        --from-code=*) _yomel_names input "${cur#*=}" --from-code= ;;
        --to-code=*) _yomel_names output "${cur#*=}" --to-code= ;;
        --output=*) _yomel_files "${cur#*=}"; COMPREPLY=("${COMPREPLY[@]/#/--output=}") ;;
        --newline=*)
            COMPREPLY=($(compgen -P --newline= -W 'lf crlf cr' -- "${cur#*=}")) ;;
        -*)
            COMPREPLY=($(compgen -W '-f -t -o -i -l -V -h --from-code= --to-code=
                --output= --in-place --newline= --strict --guess --' -- "$cur"))
            compopt -o nospace 2>/dev/null
            [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} != *= ]] && compopt +o nospace 2>/dev/null
            ;;
        *) _yomel_files "$cur" ;;
    esac
    return 0
}

_yomel() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    if ((COMP_CWORD > 1)) && _yomel_is_option "${COMP_WORDS[1]}"; then
        _yomel_options "$cur" "${COMP_WORDS[COMP_CWORD - 1]}"
        return 0
    fi
    # --guess takes file names.
    if ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[1]} == --guess ]]; then
        _yomel_files "$cur"
        return 0
    fi
    case $COMP_CWORD in
        1)
            # Input-only modes; the answers only work as the sole argument (--guess
            # with file names). The options of the option form, for a word that
            # begins with a dash.
            _yomel_names input "$cur" ""
            local word
            for word in --help --version --list --guess; do
                [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
            done
            if [[ $cur == -?* ]]; then
                local -a first=("${COMPREPLY[@]}")
                _yomel_options "$cur" ""
                local IFS=$'\n'
                COMPREPLY=($(printf '%s\n' "${first[@]}" "${COMPREPLY[@]}" | sort -u))
            fi
            ;;
        2) _yomel_names output "$cur" "" ;;
        3) _yomel_files "$cur" ;;
        # More than three arguments only print the help.
    esac
    return 0
}

complete -F _yomel yomel

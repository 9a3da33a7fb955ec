# bash completion for yomel                                  -*- shell-script -*-
#
# yomel [INPUT_ENCODING [OUTPUT_ENCODING [FILE_NAME]]]
#
# The first two words complete to the built-in encoding names, the aliases and the
# names of the definition files (*.txt) that sit beside the real program; the
# third completes file names. Encoding names match without regard to case, as the
# program compares them.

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

_yomel() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    # --guess takes a file name.
    if ((COMP_CWORD == 2)) && [[ ${COMP_WORDS[1]} == --guess ]]; then
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
    fi
    case $COMP_CWORD in
        1 | 2) ;;
        3)
            # FILE_NAME
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0
            ;;
        *)
            # More than three arguments only print the help.
            return 0
            ;;
    esac

    local -a names=(UTF-8 UTF-16BE UTF-16LE UTF-16 UTF-8-BOM DEFAULT -
                    Windows-31J Shift_JIS EUC-JP ISO-2022-JP
                    SJIS Shift-JIS x-sjis MS_Kanji csShiftJIS CP932 MS932 Windows-932
                    x-ms-cp932 csWindows31J
                    EUCJP EUC_JP x-euc-jp eucJP-ms eucJP-open ujis csEUCPkdFmtJapanese
                    Extended_UNIX_Code_Packed_Format_for_Japanese
                    JIS ISO2022JP ISO-2022-JP-MS CP50221 csISO2022JP
                    UTF8 csUTF8 UTF16BE UTF16LE)
    if ((COMP_CWORD == 1)); then
        # Input-only modes; the answers only work as the sole argument (--guess
        # with a file name).
        names+=(E-Mail XML AUTO MIME --help --version --list --guess)
    fi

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
        [[ $lower_name == "$lower_cur"* ]] && COMPREPLY+=("$name")
    done
    return 0
}

complete -F _yomel yomel

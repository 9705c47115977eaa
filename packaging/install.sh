#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs Oveska for you alone, without root, where hosts and desktops look:
#   the VST3 in ~/.vst3, the LV2 in ~/.lv2, the app and oveska-render in ~/.local/bin, and the
#   desktop entry, icon and documentation under ~/.local/share.
#     ./install.sh               installs (over an earlier install.sh install of any version)
#     ./install.sh --uninstall   removes what install.sh installed, and the folders it made
# What it installed, and which folders it made, are listed in ~/.local/share/oveska/installed,
# so that uninstalling leaves your home as it was before, whichever version removes it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
home="${HOME:?install.sh: HOME is not set}"
home="${home%/}"
record_dir="$home/.local/share/oveska"
record="$record_dir/installed"

usage() { echo "usage: $0 [--uninstall]" >&2; exit 2; }
mode=install
case "${1-}" in
    "") ;;
    --uninstall) mode=uninstall ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) usage ;;
esac
[ $# -le 1 ] || usage
if [[ "$home" == *$'\n'* ]]; then
    echo "install.sh: a home folder with a line break in its name is not supported" >&2
    exit 2
fi

# The record: one line per entry, "f PATH" for what was installed (a file, or a whole plug-in
# bundle), "d PATH" for a folder that did not exist before; paths are relative to the home.
declare -a old_units=() made_dirs=() new_units=()

# Whether a recorded entry may be something install.sh installed: Oveska's, under a folder that
# install.sh installs into. A damaged or edited record must not send rm to ~/.vst3, ~/.local/share
# or anyone else's plug-in.
installable() {
    case "$1" in
        .vst3/?* | .lv2/?* | .local/bin/?* | .local/share/?*) ;;
        *) return 1 ;;
    esac
    case "${1,,}" in
        *oveska*) return 0 ;;
        *) return 1 ;;
    esac
}

if [ -f "$record" ]; then
    while IFS= read -r line; do
        # Only paths inside the home, and none that names the home itself (".", or nothing): a
        # damaged record must send rm nowhere else.
        case "/${line#? }/" in
            //* | */../* | */./*) continue ;;
        esac
        case "$line" in
            "f "*) installable "${line#f }" && old_units+=("${line#f }") ;;
            "d "*) made_dirs+=("${line#d }") ;;
        esac
    done <"$record"
fi

# What install.sh installs is a file or a whole plug-in bundle: any other folder a record names
# stays, with whatever a user keeps in it.
remove_unit() {
    local target="$home/$1"
    if [ -d "$target" ] && [ ! -L "$target" ]; then
        case "$target" in
            *.vst3 | *.lv2) rm -rf -- "$target" ;;
            *) echo "install.sh: left ~/$1 in place: the record names a folder, not a plug-in" >&2 ;;
        esac
    else
        rm -f -- "$target"
    fi
}

remove_made_dirs() { # deepest first; a folder that holds anything of yours stays
    local i
    for ((i = ${#made_dirs[@]} - 1; i >= 0; i--)); do
        rmdir -- "$home/${made_dirs[i]}" 2>/dev/null || true
    done
}

if [ "$mode" = uninstall ]; then
    if [ ! -f "$record" ]; then
        echo "install.sh: nothing to remove: $record does not exist"
        exit 0
    fi
    for unit in "${old_units[@]}"; do
        remove_unit "$unit"
    done
    rm -f -- "$record"
    remove_made_dirs
    echo "Removed Oveska from $home"
    exit 0
fi

contains() { # contains NEEDLE ITEMS...
    local needle="$1" item
    shift
    for item in "$@"; do [ "$item" = "$needle" ] && return 0; done
    return 1
}

make_parents() { # records each missing folder on the way to the home-relative path $1
    local path="$1" parent="" part
    local -a parts
    IFS=/ read -r -a parts <<<"$(dirname "$path")"
    for part in "${parts[@]}"; do
        [ -n "$part" ] && [ "$part" != . ] || continue
        parent="${parent:+$parent/}$part"
        if [ ! -d "$home/$parent" ]; then
            mkdir -- "$home/$parent"
            contains "$parent" "${made_dirs[@]}" || made_dirs+=("$parent")
        fi
    done
}

install_unit() { # install_unit SOURCE HOME-RELATIVE-DESTINATION
    make_parents "$2"
    "$here/helpers/install-copy" "$1" "$home/$2"
    new_units+=("$2")
}

# A plug-in bundle goes in whole, replacing the old one in one step; everything else file by
# file, so that a folder such as ~/.vst3/presets keeps whatever else is in it.
install_tree() { # install_tree SOURCE-FOLDER HOME-RELATIVE-FOLDER
    local source="$1" destination="$2" entry name
    for entry in "$source"/* "$source"/.[!.]*; do
        [ -e "$entry" ] || continue
        name=$(basename "$entry")
        if [ -d "$entry" ] && [[ "$name" == *.vst3 || "$name" == *.lv2 ]]; then
            install_unit "$entry" "$destination/$name"
        elif [ -d "$entry" ]; then
            install_tree "$entry" "$destination/$name"
        else
            install_unit "$entry" "$destination/$name"
        fi
    done
}

install_tree "$here/files/vst3" .vst3
install_tree "$here/files/lv2" .lv2
install_tree "$here/files/bin" .local/bin
install_tree "$here/files/share" .local/share
# The entry names the app by its full path: a desktop session need not have ~/.local/bin on PATH.
make_parents .local/share/applications/oveska.desktop
"$here/helpers/desktop-entry" "$home/.local/bin" "$home/.local/share/applications/oveska.desktop"
new_units+=(.local/share/applications/oveska.desktop)

# What an earlier version installed and this one does not, goes.
for unit in "${old_units[@]}"; do
    contains "$unit" "${new_units[@]}" || remove_unit "$unit"
done

make_parents .local/share/oveska/installed
{
    for unit in "${new_units[@]}"; do printf 'f %s\n' "$unit"; done
    for dir in "${made_dirs[@]}"; do printf 'd %s\n' "$dir"; done
} >"$record.tmp"
mv -f "$record.tmp" "$record"

echo "Installed Oveska into $home; ./install.sh --uninstall removes it again."
case ":$PATH:" in
    *":$home/.local/bin:"*) ;;
    *) echo "Note: $home/.local/bin is not on your PATH; add it to run oveska and oveska-render by name." ;;
esac

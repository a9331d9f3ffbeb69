#!/usr/bin/env bash
# Installs whatever a package list (tools/packages.txt unless another is given) names and this machine lacks; does
# nothing when all are present.
set -euo pipefail
cd "$(dirname "$0")/.."
list="${1:-tools/packages.txt}"

mapfile -t wanted < <(grep -v '^\s*#' "$list" | grep -v '^\s*$')
missing=()
for package in "${wanted[@]}"; do
    # One line per architecture the package is known in (pkg-config may be there for amd64 and arm64).
    statuses=$(dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null || true)
    grep -qx "install ok installed" <<< "$statuses" || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "All ${#wanted[@]} packages of $list are installed."
    exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
fi

# Other package jobs on the machine may hold the lock for a while; wait for them rather than fail. Two runs of this
# script (CI runs some scripts side by side) take turns rather than race for apt's locks.
apt_get=($sudo apt-get -o DPkg::Lock::Timeout=900)
exec 9> "${TMPDIR:-/tmp}/quillmote-install-packages.lock"
flock 9
echo "Installing: ${missing[*]}"
"${apt_get[@]}" update -q
# --no-remove: installing another architecture's twin must never take a package away.
DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -q --no-install-recommends --no-remove "${missing[@]}"

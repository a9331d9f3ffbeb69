# Sourced by the scripts that build static libraries from Debian's source packages (tools/lib/windows-libraries.sh,
# tools/lib/portable-libraries.sh). The caller sets cache_dir (sources, builds and stamps are kept there), toolchain
# (a CMake toolchain file, or empty for this machine), jobs, library_prefix (where the libraries are installed),
# optionally libraries_build_dir and stamps_dir (apart from cache_dir when several targets share its sources),
# library_target (a name for messages) and library_script (the script named in errors). Versions are pinned in
# tools/debian-sources.txt. A library is built again only when its version, its recipe or the toolchain file changes.

apt_dir=$cache_dir/apt
sources_dir=$cache_dir/sources
libraries_build_dir=${libraries_build_dir:-$cache_dir/build}
stamps_dir=${stamps_dir:-$cache_dir/stamps}

# apt reads a private deb-src list and keeps its lists and cache apart, so the machine's own apt setup is untouched.
private_apt=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o DPkg::Lock::Timeout=900)

# The deb-src twin of the first stanza of the machine's Debian sources: the main suites (the security suite serves
# no sources).
write_source_list()
{
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    awk 'BEGIN { RS = "" } NR == 1 { print; exit }' /etc/apt/sources.list.d/debian.sources \
        | sed 's/^Types: .*/Types: deb-src/' > "$apt_dir/sources.list.d/debian-src.sources"
}

pinned_version()
{
    local version
    version=$(sed -n "s/^$1=//p" tools/debian-sources.txt)
    if [[ -z "$version" ]]; then
        echo "$library_script: $1 has no version in tools/debian-sources.txt" >&2
        return 1
    fi
    echo "$version"
}

# Fetches and unpacks NAME at its pinned version (Debian's patches applied); prints the source folder.
fetch_debian_source()
{
    local name=$1 version folder
    version=$(pinned_version "$name")
    folder=$sources_dir/$name-${version//:/_}
    if [[ ! -d "$folder" ]]; then
        write_source_list
        mkdir -p "$sources_dir/downloads"
        # The private lists are read first as they are, and brought up to date only when they lack the version.
        if ! (cd "$sources_dir/downloads" && apt-get "${private_apt[@]}" source -q --download-only "$name=$version") > /dev/null 2>&1; then
            apt-get "${private_apt[@]}" update -q >&2
            if ! (cd "$sources_dir/downloads" && apt-get "${private_apt[@]}" source -q --download-only "$name=$version") >&2; then
                unpack_upstream_part "$name" "$version" "$folder" || return 1
                echo "$folder"
                return
            fi
        fi
        dpkg-source -x "$sources_dir/downloads/${name}_${version#*:}.dsc" "$folder" >&2
    fi
    echo "$folder"
}

# Some mirrors serve a package's .dsc and upstream tarball but not its Debian part. For a package whose Debian
# changelog names no patches (libebur128), the upstream tarball, checked against the .dsc's checksum, is the same
# source; anything else is refused.
unpack_upstream_part()
{
    local name=$1 version=$2 folder=$3
    local dsc=$sources_dir/downloads/${name}_${version#*:}.dsc
    local upstream=$sources_dir/downloads/${name}_${version#*:}
    upstream=$(ls "${upstream%-*}".orig.tar.* 2>/dev/null | head -n 1)
    if [[ "$name" != libebur128 || ! -f "$dsc" || -z "$upstream" ]]; then
        echo "$library_script: Debian no longer serves $name=$version; update tools/debian-sources.txt" >&2
        return 1
    fi
    local expected
    expected=$(awk -v file="$(basename "$upstream")" '/^Checksums-Sha256:/ { in_list = 1; next } /^[^ ]/ { in_list = 0 }
        in_list && $3 == file { print $1 }' "$dsc")
    if [[ -z "$expected" || "$(sha256sum "$upstream" | cut -d' ' -f1)" != "$expected" ]]; then
        echo "$library_script: $upstream does not match the checksum in $dsc" >&2
        return 1
    fi
    echo "$library_script: $name's Debian part is not served here; using its checked upstream tarball" >&2
    # Unpacked beside the folder first, so that a failed unpack never passes for a source tree next time.
    rm -rf "$folder.partial"
    mkdir -p "$folder.partial"
    tar -xf "$upstream" -C "$folder.partial" --strip-components=1
    mv "$folder.partial" "$folder"
}

# build_cmake_library NAME VERSION SOURCE_FOLDER [cmake arguments]: configures, builds and installs into the prefix.
build_cmake_library()
{
    local name=$1 version=$2 source=$3
    shift 3
    local recipe stamp=$stamps_dir/$name
    recipe="$version $*"
    if [[ -n "$toolchain" ]]; then
        recipe+=" $(sha256sum "$toolchain" | cut -c1-16)"
    fi
    if [[ -f "$stamp" && "$(cat "$stamp")" == "$recipe" ]]; then
        return
    fi

    echo "=== Building $name $version for $library_target"
    local build=$libraries_build_dir/$name log=$libraries_build_dir/$name.log
    rm -rf "$build"
    if ! {
        cmake -S "$source" -B "$build" -G Ninja ${toolchain:+--toolchain "$toolchain"} \
            -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$library_prefix" \
            -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
            "$@" &&
            cmake --build "$build" --parallel "$jobs" &&
            cmake --install "$build"
    } > "$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "$library_script: building $name failed; the whole log is $log" >&2
        return 1
    fi
    mkdir -p "$stamps_dir"
    echo "$recipe" > "$stamp"
}

# build_debian_library NAME [cmake arguments]: NAME's pinned Debian source, built and installed into the prefix.
build_debian_library()
{
    local name=$1 version source
    shift
    version=$(pinned_version "$name")
    source=$(fetch_debian_source "$name")
    build_cmake_library "$name" "$version" "$source" "$@"
}


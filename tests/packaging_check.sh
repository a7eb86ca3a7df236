#!/usr/bin/env bash
# Checks what users install, from a built tree:
#   packaging_check.sh install|manpage|deb SOURCE_DIR BUILD_DIR VERSION
# install: `cmake --install` into a scratch prefix, and the installed binary
#          extracts the sample image exactly as the built one does;
# manpage: the manual page renders without a warning and names VERSION;
# deb:     cpack makes d88extract_VERSION_ARCH.deb, lintian finds no error
#          in it, and its binary, unpacked, extracts the sample image.
# Exits 77 (skipped) when a tool it needs is missing.
set -euo pipefail
check=$1 source=$2 build=$3 version=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}

# Runs `$1` on the sample image (or the image or archive `$2`) in a fresh
# directory and compares the report, the status and every file with the
# built binary's.
extracts_like_the_build() {
  local image=${2:-$source/samples/sample.d88} status=0 expected_status=0
  rm -rf "$scratch/expected" "$scratch/actual"
  mkdir "$scratch/expected" "$scratch/actual"
  (cd "$scratch/expected" && "$build/d88extract" "$image" > ../expected.txt) || expected_status=$?
  (cd "$scratch/actual" && "$1" "$image" > ../actual.txt) || status=$?
  [ "$status" = "$expected_status" ] ||
    { echo "$1 ended with status $status on $image, the build with $expected_status"; exit 1; }
  cmp "$scratch/expected.txt" "$scratch/actual.txt"
  diff -r "$scratch/expected" "$scratch/actual"
  echo "$1 extracts $(basename "$image"): $(find "$scratch/actual" -type f | wc -l) files"
}

# Whether the build reads archives (libarchive found, D88_ARCHIVES on): a
# zip of the sample image, made by CMake, is extracted, not refused.
make_sample_zip() {
  mkdir -p "$scratch/zip"
  cp "$source/samples/sample.d88" "$scratch/zip/"
  (cd "$scratch/zip" && cmake -E tar cf ../sample.zip --format=zip sample.d88)
  echo "$scratch/sample.zip"
}
build_reads_archives() {
  "$build/d88extract" -l "$1" > /dev/null 2>&1
}

case $check in
  install)
    cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
    for file in bin/d88extract share/man/man1/d88extract.1.gz share/doc/d88extract/README.md \
                share/doc/d88extract/LICENSE share/bash-completion/completions/d88extract; do
      test -f "$scratch/prefix/$file" || { echo "not installed: $file"; exit 1; }
    done
    extracts_like_the_build "$scratch/prefix/bin/d88extract"
    # The manual names the places under the prefix it was installed with.
    for place in "$scratch/prefix/share/doc/d88extract" \
                 "$scratch/prefix/share/bash-completion/completions/d88extract"; do
      gzip -dc "$scratch/prefix/share/man/man1/d88extract.1.gz" | grep -qF "$place" ||
        { echo "the installed manual does not name $place"; exit 1; }
    done
    if gzip -dc "$scratch/prefix/share/man/man1/d88extract.1.gz" | grep -q "/usr/share"; then
      echo "the installed manual still names /usr/share"; exit 1
    fi
    echo "the installed manual names the prefix's places"
    ;;
  completion)
    # Completes as a person at bash would see it: options after "-", an
    # image or archive among other files, and directories after -C, names
    # with spaces and quotes included, typed plainly, escaped or quoted.
    # Bash alone, as a shell without the bash-completion package has it.
    mkdir -p "$scratch/dir/sub" "$scratch/dir/my games" "$scratch/dir/it's here"
    touch "$scratch/dir/a.d88" "$scratch/dir/B.D77" "$scratch/dir/notes.txt" \
          "$scratch/dir/my disk.d88" "$scratch/dir/\"quoted\".d77" "$scratch/dir/my.d88.txt" \
          "$scratch/dir/Coll.ZIP" "$scratch/dir/g.d88.gz" "$scratch/dir/set.tar.xz" \
          "$scratch/dir/notes.gz" "$scratch/dir/zip"
    complete_line() {
      (cd "$scratch/dir" && bash --norc --noprofile -c '
        source "$1"; shift
        complete -p d88extract
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _d88extract
        printf "%s|" "${COMPREPLY[@]}" | tr "|" "\n" | sort | tr "\n" "|"' sh \
        "$source/packaging/bash-completion/d88extract" "$@")
    }
    check_completion() {
      local want="complete -o filenames -F _d88extract d88extract
$1"; shift
      local got; got=$(complete_line "$@")
      [ "$got" = "$want" ] || { echo "completing '$*': got '$got', want '$want'"; exit 1; }
    }
    check_completion "--|--help|--keep-old-files|--list|--version|" d88extract --
    check_completion "\"quoted\".d77|B.D77|Coll.ZIP|a.d88|g.d88.gz|it's here|my disk.d88|my games|set.tar.xz|sub|" \
      d88extract ""
    check_completion "it's here|my games|sub|" d88extract -C ""
    check_completion "my games|" d88extract -C "my"
    check_completion "my games|" d88extract -C "my\\ g"
    check_completion "my games|" d88extract -C "'my g"
    check_completion "my games|" d88extract -C "\"my g"
    check_completion "it's here|" d88extract -C "it\\'"
    check_completion "my disk.d88|my games|" d88extract "my\\ "
    check_completion "\"quoted\".d77|" d88extract "\\\""
    check_completion "-d|" d88extract a.d88 -d
    check_completion "|" d88extract a.d88 -- -d
    echo "bash completes options, images, archives and directories, names with spaces and quotes too"
    ;;
  manpage)
    need groff
    warnings=$(groff -man -ww -z "$source/doc/d88extract.1" 2>&1)
    if [ -n "$warnings" ]; then echo "$warnings"; exit 1; fi
    grep -q "^\.TH D88EXTRACT 1 .* \"d88extract $version\"" "$source/doc/d88extract.1" ||
      { echo "the manual page does not name version $version"; exit 1; }
    echo "the manual page renders cleanly and names $version"
    ;;
  deb)
    need cpack dpkg-deb dpkg-shlibdeps file lintian
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null)
    deb="$scratch/out/d88extract_${version}_$(dpkg --print-architecture).deb"
    test -f "$deb" || { echo "no package at $deb"; ls "$scratch/out"; exit 1; }
    lintian --fail-on error "$deb" 2>/dev/null
    dpkg-deb -x "$deb" "$scratch/root"
    extracts_like_the_build "$scratch/root/usr/bin/d88extract"
    # libarchive is loaded when an archive is met, so no tool finds it in
    # the binary: the package must name it, and the packaged binary must
    # find it.
    zip=$(make_sample_zip)
    depends=$(dpkg-deb -f "$deb" Depends)
    if build_reads_archives "$zip"; then
      grep -q "libarchive13 (>= [0-9.]*) | libarchive13t64" <<<"$depends" ||
        { echo "the package does not depend on libarchive: $depends"; exit 1; }
      extracts_like_the_build "$scratch/root/usr/bin/d88extract" "$zip"
      echo "the package depends on libarchive, and its binary reads archives"
    elif grep -q libarchive <<<"$depends"; then
      echo "a build that reads no archives depends on libarchive: $depends"; exit 1
    else
      echo "the build reads no archives, and the package does not depend on libarchive"
    fi
    gzip -dc "$scratch/root/usr/share/man/man1/d88extract.1.gz" |
      grep -qF /usr/share/bash-completion/completions/d88extract ||
      { echo "the package's manual does not name /usr/share"; exit 1; }
    # The browser's page, once scripts/web-build.sh has built it.
    if [ -f "$source/build-web/d88extract.html" ]; then
      cmp "$source/build-web/d88extract.html" "$scratch/root/usr/share/d88extract/d88extract.html"
      echo "the package carries the browser's page"
    fi
    ;;
  *)
    echo "unknown check: $check"
    exit 2
    ;;
esac

#!/usr/bin/env bash
# velmo installed as a Linux program: `cmake --install` into a fresh prefix,
# then checked from outside.
#   test_install.sh BUILD_DIR files CC SANITIZE
#       every file in its place; libzudared by its SONAME; a C program built
#       against it with pkg-config runs; the installed programs run; the man
#       page of velmo-cli names every command and option of its --help.
#   test_install.sh BUILD_DIR validate
#       appstreamcli, desktop-file-validate and man accept what was installed
#       (exit 77, skipped, where a tool is missing).
set -euo pipefail

build=$1
mode=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "test_install: $*" >&2
  exit 1
}

share=$prefix/share
libdir=$(cd "$prefix" && dirname "$(find . -name 'libzudared.so.*.*' | head -n 1)")
libdir=$prefix/${libdir#./}

if [ "$mode" = files ]; then
  cc=$3
  sanitize=${4:-}
  for file in bin/velmo bin/velmo-cli bin/velmo-camsim include/zudared.h \
    share/applications/velmo.desktop share/metainfo/io.github.velmo.metainfo.xml \
    share/velmo/translations/velmo_zh_CN.qm share/man/man1/velmo.1.gz share/man/man1/velmo-cli.1.gz \
    share/man/man1/velmo-camsim.1.gz share/doc/velmo/copyright share/doc/libzudared0/changelog.Debian.gz \
    share/bash-completion/completions/velmo-cli; do
    [ -f "$prefix/$file" ] || fail "$file is missing"
  done
  for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
    icon=$share/icons/hicolor/$size/apps/velmo.png
    [ -f "$icon" ] || fail "the $size icon is missing"
    # The PNG header's width and height, big-endian at bytes 16 and 20.
    read -r -a ihdr < <(od -An -tu1 -j16 -N8 "$icon")
    [ "$((ihdr[2] * 256 + ihdr[3]))x$((ihdr[6] * 256 + ihdr[7]))" = "$size" ] || fail "$icon is not $size"
  done

  # The library by its SONAME, with the development link beside it.
  soname=$(objdump -p "$libdir"/libzudared.so.*.* | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = libzudared.so.0 ] || fail "SONAME '$soname'"
  [ "$(readlink "$libdir/libzudared.so.0")" = "$(basename "$libdir"/libzudared.so.*.*)" ] || fail "libzudared.so.0"
  [ "$(readlink "$libdir/libzudared.so")" = libzudared.so.0 ] || fail "libzudared.so"
  grep -q "^prefix=$prefix\$" "$libdir/pkgconfig/zudared.pc" || fail "zudared.pc: $(head -n 1 "$libdir/pkgconfig/zudared.pc")"

  # Someone else's C program, built the way its README would say.
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  flags=(-std=c99 -Wall -Wextra -pedantic -Werror)
  case $sanitize in
    address) flags+=(-fsanitize=address,undefined) ;;
    thread) flags+=(-fsanitize=thread) ;;
  esac
  # shellcheck disable=SC2046
  "$cc" "${flags[@]}" -o "$prefix/zudared_client" "$(dirname "$0")/zudared_client.c" \
    $(pkg-config --cflags --libs zudared) -Wl,-rpath,"$libdir"
  objdump -p "$prefix/zudared_client" | grep -q 'NEEDED *libzudared.so.0' || fail "the client does not need libzudared.so.0"
  "$prefix/zudared_client" 127.0.0.66

  # The installed programs run, and find the installed catalogue.
  "$prefix/bin/velmo-cli" --version | grep -q '^velmo-cli [0-9]' || fail "velmo-cli --version"
  "$prefix/bin/velmo" --version >/dev/null || fail "velmo --version"
  "$prefix/bin/velmo-camsim" --help >/dev/null || fail "velmo-camsim --help"
  help=$("$prefix/bin/velmo-cli" --help)
  man_text=$(zcat "$share/man/man1/velmo-cli.1.gz" | sed 's/\\-/-/g')
  while read -r word; do
    grep -qF -- "$word" <<<"$man_text" || fail "velmo-cli(1) does not mention $word"
  done < <(grep -oE '^  ([a-z]+(-[a-z]+)*|--?[a-z-]+)' <<<"$help" | sed 's/^ *//' | sort -u)
  exit_status=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' <<<"$man_text")
  for code in 0 1 2 3; do
    grep -qE "^  $code  " <<<"$help" || fail "--help has no exit code $code"
    grep -qxF ".B $code" <<<"$exit_status" || fail "velmo-cli(1) has no exit code $code"
  done
  bash -n "$share/bash-completion/completions/velmo-cli" || fail "the bash completion"
  echo "test_install: files, library, pkg-config client, programs and man page: ok"
  exit 0
fi

[ "$mode" = validate ] || fail "mode '$mode'"
for tool in appstreamcli desktop-file-validate man; do
  command -v "$tool" >/dev/null || { echo "test_install: no $tool, skipped"; exit 77; }
done
appstreamcli validate --no-net --explain "$share/metainfo/io.github.velmo.metainfo.xml"
desktop-file-validate "$share/applications/velmo.desktop"
for page in velmo velmo-cli velmo-camsim; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
echo "test_install: metainfo, desktop entry and man pages validate"

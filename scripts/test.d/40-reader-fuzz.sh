#!/bin/bash
# Bounded libFuzzer runs (about twenty seconds each) of the readers of
# outside input: ZIP archives (directory, data and extraction into a scratch
# folder under a byte budget), the bounded XML loader, and FTP replies and
# listings.  Built with AddressSanitizer and UndefinedBehaviorSanitizer;
# a crash, a leak, a run past -rss_limit_mb or an input that takes longer
# than -timeout fails the stage and leaves its input in build-reader-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-reader-fuzz
seconds=${READER_FUZZ_SECONDS:-20}
mkdir -p "$build/obj"

# The engine sources the targets read through, each compiled once.
flags=(-std=c++17 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -Isrc/utility -Isrc/document -Ifuzz $(wx-config --cxxflags base,xml))
sources=(src/utility/TWFileUtil.cpp src/utility/TWZip.cpp src/document/TWFTPReply.cpp
         fuzz/ZipFuzz.cpp fuzz/XmlFuzz.cpp fuzz/FTPReplyFuzz.cpp)
pids=()
for source in "${sources[@]}"; do
  clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" \
    -o "$build/obj/$(basename "$source" .cpp).o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
link() {
  clang++ "${flags[@]}" -fsanitize=fuzzer "$@" $(wx-config --libs base,xml) -lexpat
}
pids=()
link "$build/obj/ZipFuzz.o" "$build/obj/TWZip.o" "$build/obj/TWFileUtil.o" -o "$build/ZipFuzz" &
pids+=($!)
link "$build/obj/XmlFuzz.o" "$build/obj/TWFileUtil.o" -o "$build/XmlFuzz" &
pids+=($!)
link "$build/obj/FTPReplyFuzz.o" "$build/obj/TWFTPReply.o" -o "$build/FTPReplyFuzz" &
pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done

# Seeds.  The corpora grow between runs on one machine; CI starts from these.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/zip" "$seeds/xml" "$seeds/ftp" "$build/corpus-zip" "$build/corpus-xml" \
  "$build/corpus-ftp"
# ZIP: the archives this build packs, and the kinds the ZIP tests write:
# modes, a folder, links in and out, a climbing name, a CP437 name, both
# methods, and one packed by Debian's zip.
for archive in build/stage/share/Tomewright/*.zip; do
  [ -e "$archive" ] && cp "$archive" "$seeds/zip/"
done
/usr/bin/python3 - "$seeds/zip" <<'PY'
import os, sys, zipfile
out = sys.argv[1]
def write(name, entries):
    with zipfile.ZipFile(os.path.join(out, name), "w") as z:
        for entry, data, mode, method in entries:
            info = zipfile.ZipInfo(entry)
            info.compress_type = method
            if mode:
                info.create_system = 3
                info.external_attr = mode << 16
            z.writestr(info, data)
S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
write("tree.zip", [("a/", b"", 0o40755, S), ("a/run", b"#!/bin/sh\n", 0o100755, D),
                   ("a/link", b"run", 0o120777, S), ("b.txt", b"x" * 4000, 0o100644, D)])
write("climb.zip", [("ok.txt", b"fine", 0, S), ("../x", b"escaped", 0, S)])
write("link-out.zip", [("l", b"..", 0o120777, S), ("l/x", b"escaped", 0o100644, S)])
write("absolute-link.zip", [("l", b"/tmp", 0o120777, S)])
class Raw(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return b"caf\x82.txt", self.flag_bits
with zipfile.ZipFile(os.path.join(out, "cp437.zip"), "w") as z:
    z.writestr(Raw("raw"), b"x")
PY
packed=$PWD/$seeds/zip/packed-by-zip.zip
( tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT && mkdir -p "$tmp/d" && echo x >"$tmp/d/f" &&
  ln -s d/f "$tmp/l" && cd "$tmp" && zip -q -r -y "$packed" . )
# XML: every layout, property list and XML file the repository holds, and
# the kinds the loader's tests build: nesting at the bound, a declared
# encoding without a built-in table, a declaration of an entity.
find resources tests/data templates -type f \( -name '*.xml' -o -name '*.xrc' -o -name '*.plist' \) \
    -size -64k -print0 | while IFS= read -r -d '' f; do
  cp "$f" "$seeds/xml/$(echo "$f" | tr / _)"
done
/usr/bin/python3 - "$seeds/xml" <<'PY'
import os, sys
out = sys.argv[1]
def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
write("deep.xml", b"<r>" * 256 + b"</r>" * 256)
write("windows-1252.xml", b'<?xml version="1.0" encoding="windows-1252"?><r t="\xe9">\xe9</r>')
write("entity.xml", b'<!DOCTYPE r [<!ENTITY e "x">]><r>&e;&e;</r>')
PY
# FTP: the first byte is the size of the pieces in which the rest arrives;
# the replies the test server's modes send, and listings.
ftp() { printf "$2" >"$seeds/ftp/$1"; }
ftp greeting '\001220 Ready.\r\n331 Password required.\r\n230 Logged in.\r\n'
ftp multi-line '\007230-Welcome\r\n230-to the server\r\n230 Logged in.\r\n'
ftp preliminary '\003120 Service ready in 1 minute.\r\n220 Ready.\r\n'
ftp passive '\005227 Entering Passive Mode (127,0,0,1,195,80).\r\n150 Opening.\r\n226 Done.\r\n'
ftp busy '\011421 Too many connections from the same IP address.\r\n'
ftp echo-pass '\020530 Login incorrect for s3cret\033[2J\007 xxxxxxxx\r\n'
ftp refused '\002550 No such file or directory.\r\n451 Local error in processing.\r\n'
ftp listing '\040books\r\nempty\r\nindex.xml\r\n\r\nlast-without-end'
ftp latin1-listing '\004index.xml\r\ncaf\351.xml\r\nother.xml\r\n'
ftp controls-listing '\006cr\rin.xml\r\ncrin.xml\r\nwith\000nul.xml\r\nc1\302\205.xml\r\n'
ftp overlong-listing '\002\340\200\257.xml\r\n\360\202\202\254.xml\r\nok.xml\r\n'
ftp not-a-reply '\001hello\r\n'

run() {
  local name=$1 max_len=$2
  local tmp=$build/tmp-$name
  rm -rf "$tmp"
  mkdir -p "$tmp"
  echo "-- $name"
  # The run's own chatter goes to a file; a failure shows its end.
  if ! (cd "$build" && TMPDIR="$PWD/tmp-$name" "./$name" -max_total_time="$seconds" \
          -timeout=10 -rss_limit_mb=1024 -max_len="$max_len" -print_final_stats=1 \
          "corpus-${3}" "seeds/${3}" >"$name.log" 2>&1); then
    tail -n 60 "$build/$name.log"
    return 1
  fi
  grep -E '^Done|^stat::(number_of_executed_units|new_units_added)' "$build/$name.log"
  # Whatever climbed out of the target deeper than the target's own
  # checks look ends up here.
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "$name left files in its temporary folder:"
    ls -laR "$tmp" | head -n 40
    return 1
  fi
}
status=0
run ZipFuzz 65536 zip || status=1
run XmlFuzz 65536 xml || status=1
run FTPReplyFuzz 16384 ftp || status=1
exit $status

#!/bin/bash
# Bounded libFuzzer runs of the readers of outside input: ZIP archives
# (directory, data and extraction into a scratch folder under a byte
# budget), the bounded XML loader (whole trees, and the root alone as book
# descriptions are read), FTP replies and listings, image headers, and the
# property list inside a provisioning profile; and the masking of passwords
# in addresses, alone and in a line, glued to what stands before them or
# not.  Built with AddressSanitizer, UndefinedBehaviorSanitizer and the C++
# library's checked indexing; a crash, a leak, a run past -rss_limit_mb or
# an input that takes longer than -timeout fails the stage and leaves its
# input in build-reader-fuzz/.
# The targets run side by side, as many at a time as there are cores, so
# that the stage takes about a minute in all.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-reader-fuzz
targets=(ZipFuzz XmlFuzz FTPReplyFuzz ImageHeaderFuzz ProfileFuzz AddressMaskFuzz)
jobs=${READER_FUZZ_JOBS:-$(nproc)}
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
seconds=${READER_FUZZ_SECONDS:-$(( 40 / rounds ))}
mkdir -p "$build/obj"

# The engine sources the targets read through, each compiled once.
flags=(-std=c++17 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -D_GLIBCXX_ASSERTIONS -Ilib -Isrc/utility -Isrc/document -Ifuzz
       $(wx-config --cxxflags base,xml))
# The file helpers every reader goes through, one job a file.
files=(TWSystemError TWStop TWDescriptor TWAtomicSave TWXmlFile TWInputFile TWPath TWKeepAside
       TWRemoveTree)
sources=(src/utility/TWZip.cpp src/utility/TWZipReader.cpp src/utility/TWZipWriter.cpp
         src/document/TWFTPReply.cpp
         src/utility/TWImageHeader.cpp src/utility/IOSProfilePlist.cpp src/utility/TWShowableText.cpp
         src/utility/TWAddress.cpp lib/plist/*.cpp
         fuzz/ZipFuzz.cpp fuzz/XmlFuzz.cpp fuzz/FTPReplyFuzz.cpp fuzz/ImageHeaderFuzz.cpp
         fuzz/ProfileFuzz.cpp fuzz/AddressMaskFuzz.cpp)
for file in "${files[@]}"; do sources+=("src/utility/$file.cpp"); done
compile() {
  clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$1" -o "$build/obj/$(basename "$1" .cpp).o"
}
link() {
  clang++ "${flags[@]}" -fsanitize=fuzzer "$@" $(wx-config --libs base,xml) -lexpat -lpugixml -lz -lcurl
}
# Each step's jobs run at most $jobs at a time; any failure fails the step.
parallel() {
  local pids=() status=0 pid
  while [ $# -gt 0 ]; do
    if [ ${#pids[@]} -ge "$jobs" ]; then
      wait "${pids[0]}" || status=1
      pids=("${pids[@]:1}")
    fi
    eval "$1" &
    pids+=($!)
    shift
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return $status
}
steps=()
for source in "${sources[@]}"; do steps+=("compile $source"); done
parallel "${steps[@]}"
plist=()
for source in lib/plist/*.cpp; do plist+=("$build/obj/$(basename "$source" .cpp).o"); done
o=$build/obj
fileobjects=()
for file in "${files[@]}"; do fileobjects+=("$o/$file.o"); done
parallel "link $o/ZipFuzz.o $o/TWZip.o $o/TWZipReader.o $o/TWZipWriter.o ${fileobjects[*]} -o $build/ZipFuzz" \
  "link $o/XmlFuzz.o ${fileobjects[*]} -o $build/XmlFuzz" \
  "link $o/FTPReplyFuzz.o $o/TWFTPReply.o $o/TWShowableText.o -o $build/FTPReplyFuzz" \
  "link $o/ImageHeaderFuzz.o $o/TWImageHeader.o -o $build/ImageHeaderFuzz" \
  "link $o/ProfileFuzz.o $o/IOSProfilePlist.o ${plist[*]} -o $build/ProfileFuzz" \
  "link $o/AddressMaskFuzz.o $o/TWAddress.o $o/TWShowableText.o -o $build/AddressMaskFuzz"

# Seeds.  The corpora grow between runs on one machine; CI starts from these.
seeds=$build/seeds
rm -rf "$seeds"
for kind in zip xml ftp image profile address; do
  mkdir -p "$seeds/$kind" "$build/corpus-$kind"
done
# ZIP: the archives this build packs, and the kinds the ZIP tests write:
# modes, a folder, links in and out, a climbing name, a CP437 name, both
# methods, the ZIP64 forms (64-bit sizes and offsets, ZIP64 end records
# with and without escape values in the end record, data descriptors with
# 64-bit sizes), and ones packed by Debian's zip.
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
# Every size past the limit: ZIP64 extra fields in every header, and ZIP64
# end records beside an end record that keeps its own figures.
zipfile.ZIP64_LIMIT = 0
write("zip64-fields.zip", [("a/", b"", 0o40755, S), ("a/run", b"#!/bin/sh\n", 0o100755, D),
                           ("a/link", b"run", 0o120777, S), ("b.txt", b"y" * 3000, 0o100644, S)])
zipfile.ZIP64_LIMIT = (1 << 31) - 1
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(os.path.join(out, "zip64-streamed.zip"), "wb") as f:
    with zipfile.ZipFile(Pipe(f), "w", D) as z:
        for name, data in [("s.txt", b"s" * 2000), ("d/t.bin", bytes(range(256)) * 8)]:
            with z.open(name, "w", force_zip64=True) as entry:
                entry.write(data)
PY
packed=$PWD/$seeds/zip/packed-by-zip.zip
( tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT && mkdir -p "$tmp/d" && echo x >"$tmp/d/f" &&
  ln -s d/f "$tmp/l" && cd "$tmp" && zip -q -r -y "$packed" . && zip -q -r -y -fz "${packed%.zip}-64.zip" . )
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

# Images: every PNG and JPEG the repository holds, and the headers the
# image tests build: sides past the bound, a progressive frame, segments
# before the frame.
find resources tests/data templates samples -type f \( -name '*.png' -o -name '*.jpg' \) \
    -size -64k -print0 | while IFS= read -r -d '' f; do
  cp "$f" "$seeds/image/$(echo "$f" | tr / _)"
done
/usr/bin/python3 - "$seeds/image" <<'PY'
import os, struct, sys, zlib
out = sys.argv[1]
def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
def jpeg(height, width, marker=0xC0, before=b""):
    return (b"\xff\xd8" + before + bytes([0xFF, marker]) + struct.pack(">HBHHB", 17, 8, height, width, 3)
            + b"\x01\x22\x00\x02\x11\x01\x03\x11\x01")
write("huge.jpg", jpeg(60000, 60000))
write("tall.jpg", jpeg(60000, 100))
write("progressive.jpg", jpeg(10, 20, 0xC2))
write("app0-fill.jpg", jpeg(80, 60, 0xC0, b"\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xff"))
ihdr = b"IHDR" + struct.pack(">IIBBBBB", 20000, 20000, 8, 6, 0, 0, 0)
write("huge.png", b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + ihdr + struct.pack(">I", zlib.crc32(ihdr)))
PY
# Profiles: the property lists of the test data, and a profile signed as
# the signing tests sign theirs (the list inside a DER container).
find tests/data/plist -type f -name '*.plist' -size -64k -print0 |
  while IFS= read -r -d '' f; do cp "$f" "$seeds/profile/$(echo "$f" | tr / _)"; done
( tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT &&
  cat >"$tmp/p.plist" <<'PLIST' &&
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>AppIDName</key>
	<string>Fuzz</string>
	<key>DeveloperCertificates</key>
	<array>
		<data>MIIBszCCAVmgAwIBAgIUb3Jk</data>
	</array>
	<key>Entitlements</key>
	<dict>
		<key>application-identifier</key>
		<string>TEAM123456.com.example.fuzz</string>
		<key>beta-reports-active</key>
		<true/>
	</dict>
	<key>ProvisionedDevices</key>
	<array>
		<string>00008030-001A2B3C4D5E6F70</string>
	</array>
	<key>TimeToLive</key>
	<integer>365</integer>
</dict>
</plist>
PLIST
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$tmp/k.pem" -out "$tmp/c.pem" -days 2 \
    -subj "/CN=iPhone Distribution: Fuzz (TEAM123456)" 2>/dev/null &&
  openssl cms -sign -nodetach -binary -md sha256 -outform DER -in "$tmp/p.plist" \
    -signer "$tmp/c.pem" -inkey "$tmp/k.pem" -out "$PWD/$seeds/profile/signed.mobileprovision" )

# Addresses: the bytes only steer the generator; a few fixed ones, so that
# the run starts from many forms rather than from nothing.
/usr/bin/python3 - "$seeds/address" <<'PY'
import os, random, sys
rng = random.Random(44)
for n in range(16):
    with open(os.path.join(sys.argv[1], "steer-%02d" % n), "wb") as f:
        f.write(bytes(rng.randrange(256) for _ in range(96)))
PY

run() {
  local name=$1 max_len=$2 kind=$3
  local tmp=$build/tmp-$name
  rm -rf "$tmp"
  mkdir -p "$tmp"
  # The run's own chatter goes to a file; a failure shows its end.
  if ! (cd "$build" && TMPDIR="$PWD/tmp-$name" "./$name" -max_total_time="$seconds" \
          -timeout=10 -rss_limit_mb=1024 -max_len="$max_len" -print_final_stats=1 \
          "corpus-$kind" "seeds/$kind" >"$name.log" 2>&1); then
    echo "-- $name failed:"
    tail -n 60 "$build/$name.log"
    return 1
  fi
  # Whatever climbed out of the target deeper than the target's own
  # checks look ends up here.
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "-- $name left files in its temporary folder:"
    ls -laR "$tmp" | head -n 40
    return 1
  fi
}
status=0
parallel "run ZipFuzz 65536 zip" "run XmlFuzz 65536 xml" "run FTPReplyFuzz 16384 ftp" \
  "run ImageHeaderFuzz 65536 image" "run ProfileFuzz 65536 profile" \
  "run AddressMaskFuzz 512 address" || status=1
for name in "${targets[@]}"; do
  echo "-- $name"
  grep -E '^Done|^stat::(number_of_executed_units|new_units_added)' "$build/$name.log" || true
done
exit $status

#!/usr/bin/env bash
# Makes a demo camera card: a FAT32 image holding pictures, audio and video, some
# of them deleted so that only their data is left on the card.
#
#   tools/make-demo-card.sh DIR [SIZE_MIB]
#
# Writes DIR/card.img (64 MiB unless told), DIR/files/ (a copy of every file put
# on the card) and DIR/manifest.tsv, one line per file:
#   name <TAB> type a scan of all types reports for it ("-": none) <TAB> kept|deleted
# No mounting and no root: mkfs.fat and mtools write the image directly.
set -euo pipefail

dir=${1:?usage: make-demo-card.sh DIR [SIZE_MIB]}
size_mib=${2:-64}
files="$dir/files"
image="$dir/card.img"
manifest="$dir/manifest.tsv"

rm -rf "$files" "$image" "$manifest"
mkdir -p "$files"
export MTOOLS_SKIP_CHECK=1

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Pictures. ImageMagick writes JPEGs with a JFIF header, as most editors do.
convert -seed 7 -size 1024x768 plasma:fractal -quality 88 "$files/IMG_0001.JPG"
convert -seed 8 -size 800x600 plasma:fractal -quality 85 "$files/IMG_0002.JPG"
convert -seed 9 -size 1600x1200 plasma:fractal -quality 90 "$files/IMG_0003.JPG"
convert -seed 10 -size 640x480 plasma:fractal -quality 80 "$files/IMG_0004.JPG"
convert -seed 11 -size 1280x960 plasma:fractal -quality 85 "$files/IMG_0005.JPG"
convert -size 400x300 gradient:navy-gold "$files/SUNSET.PNG"
convert -seed 12 -size 320x240 plasma:green-blue "$files/LEAVES.PNG"
convert -size 300x200 gradient:red-yellow -colors 64 "$files/FLAME.GIF"
convert -size 240x180 radial-gradient:white-purple "$files/GLOW.BMP"
convert -size 320x240 gradient:white-black -compress lzw "$files/SCAN_II.TIF"
convert -size 320x240 gradient:black-white -endian MSB "$files/SCAN_MM.TIF"

# Video: an AVI and a QuickTime movie (motion JPEG), an MPEG-1 program stream.
ff -f lavfi -i testsrc=size=320x240:rate=15 -t 3 -c:v mjpeg -q:v 5 "$files/MVI_0006.AVI"
ff -f lavfi -i testsrc2=size=320x240:rate=15 -t 2 -c:v mjpeg -q:v 5 -f mov "$files/MVI_0007.MOV"
ff -f lavfi -i smptebars=size=352x288:rate=25 -t 2 -c:v mpeg1video -f mpeg "$files/CLIP.MPG"

# Audio: MP3 without an ID3 tag (it starts with a frame header), a WAV, a MIDI tune.
ff -f lavfi -i sine=frequency=440:duration=4 -c:a libmp3lame -b:a 128k -id3v2_version 0 \
  -write_xing 0 "$files/TONE.MP3"
ff -f lavfi -i "sine=frequency=523:duration=3" -c:a libmp3lame -b:a 96k -id3v2_version 0 \
  -write_xing 0 "$files/CHIME.MP3"
sox -n -r 22050 -c 1 "$files/VOICE.WAV" synth 2 sine 330 fade 0 2 0.5

# MIDI, written byte by byte: header (format 0, one track, 96 ticks a beat),
# then tempo, piano, the eight notes of a C major scale, end of track.
{
  printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60'
  printf 'MTrk\x00\x00\x00\x4e'
  printf '\x00\xff\x51\x03\x07\xa1\x20'
  printf '\x00\xc0\x00'
  for note in 3c 3e 40 41 43 45 47 48; do
    printf "\\x00\\x90\\x$note\\x64\\x60\\x80\\x$note\\x40"
  done
  printf '\x00\xff\x2f\x00'
} >"$files/SCALE.MID"

# The card: FAT32 with 512-byte clusters, as small cards are formatted.
truncate -s "${size_mib}M" "$image"
mkfs.fat -F 32 -s 1 -n DEMOCARD "$image" >/dev/null
mmd -i "$image" ::/DCIM ::/DCIM/100DEMO ::/MUSIC ::/VIDEO

put() {  # put FOLDER FILE TYPE STATE
  mcopy -i "$image" "$files/$2" "::/$1/$2"
  printf '%s\t%s\t%s\n' "$2" "$3" "$4" >>"$manifest"
}
put DCIM/100DEMO IMG_0001.JPG JPG kept
put DCIM/100DEMO IMG_0002.JPG JPG deleted
put DCIM/100DEMO IMG_0003.JPG JPG deleted
put DCIM/100DEMO IMG_0004.JPG JPG kept
put DCIM/100DEMO IMG_0005.JPG JPG deleted
put DCIM/100DEMO SUNSET.PNG PNG kept
put DCIM/100DEMO LEAVES.PNG PNG deleted
put DCIM/100DEMO FLAME.GIF GIF deleted
put DCIM/100DEMO GLOW.BMP BMP kept
put DCIM/100DEMO SCAN_II.TIF TIF deleted
put DCIM/100DEMO SCAN_MM.TIF TIF kept
# With every type ticked, an AVI or WAV file is taken as RIFF, whose row comes first.
put VIDEO MVI_0006.AVI RIFF deleted
put VIDEO MVI_0007.MOV MOV deleted
put VIDEO CLIP.MPG MPG kept
put MUSIC TONE.MP3 MP3 deleted
put MUSIC CHIME.MP3 MP3 kept
put MUSIC VOICE.WAV RIFF deleted
put MUSIC SCALE.MID MID deleted

# Delete: the directory entries are marked free, the data stays on the card.
while IFS=$'\t' read -r name _ state; do
  [ "$state" = deleted ] || continue
  case "$name" in
    *.MP3 | *.MID | *.WAV) folder=MUSIC ;;
    *.AVI | *.MOV | *.MPG) folder=VIDEO ;;
    *) folder=DCIM/100DEMO ;;
  esac
  mdel -i "$image" "::/$folder/$name"
done <"$manifest"

echo "$image"

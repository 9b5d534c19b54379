#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and run the project.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-image-formats-plugins
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libraw-dev libtiff-dev libgtest-dev zlib1g-dev libdeflate-dev libfuse3-dev fuse3
  # the file-system index: The Sleuth Kit
  libtsk-dev
  # forensic images (EnCase through libewf, AFF through afflib with zlib and liblzma, VMDK
  # through libvmdk and libbfio, VHD and VHDX through libvhdi), drives coming and going
  libewf-dev libafflib-dev liblzma-dev libvmdk-dev libbfio-dev libvhdi-dev libudev-dev
  # playback, fonts, a display for GUI checks
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav timgm6mb-soundfont fonts-dejavu-core xvfb xauth
  # the walk through the wizard with keys and clicks (tools/user-walk.sh)
  xdotool openbox x11-utils
  # demo and test card images
  dosfstools mtools imagemagick ffmpeg sox
  # a search shared out over ranges of a volume (the README's recipe and its test)
  parallel
  # volumes on loop devices for the same-volume tests: ext4, partitions, btrfs
  mount e2fsprogs fdisk btrfs-progs
  # file-system index tests: exFAT cards (written through FUSE where the kernel
  # has no exFAT) and GPT partition tables
  exfatprogs exfat-fuse gdisk
  # cluster geometry and old-entry tests: NTFS images (mkntfs, ntfsinfo), written through ntfs-3g
  ntfs-3g
  # forensic image tests: EnCase, AFF, VMDK and VHD images of a card
  ewf-tools afflib-tools qemu-utils
  # drive image tests: the map of a copy read back by ddrescue and ddrescuelog
  gddrescue
  # real cameras' Exif blocks (goexif's samples) for the Exif thumbnail tests and bench
  golang-github-rwcarlsen-goexif-dev
  # the help file compiler (chmcmd); clang for the fuzzers
  fp-utils clang libclang-rt-14-dev
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

# The libraries the core links, found once for src/core/CMakeLists.txt and
# fuzz/CMakeLists.txt: FFmpeg for the first video frame, LibRaw for camera raw
# pictures, libdeflate for the checksums of PNG chunks (its CRC-32 runs
# several times as fast as zlib's), The Sleuth Kit for the file-system index, the
# image containers (EnCase through libewf, AFF through afflib with zlib and
# liblzma, VMDK through libvmdk and libbfio, VHD and VHDX through libvhdi), and
# libudev for block devices coming and going.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(TSK REQUIRED IMPORTED_TARGET tsk)
pkg_check_modules(IMAGE_FORMATS REQUIRED IMPORTED_TARGET libewf afflib liblzma libvmdk libbfio
  libvhdi)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

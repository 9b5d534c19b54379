# The core's sources, relative to src/core. src/core/CMakeLists.txt builds
# them all into brindlewick_core; fuzz/CMakeLists.txt builds its instrumented
# core from the same lists, leaving out BRINDLEWICK_CORE_DEVICE_SOURCES.

# Reading found bytes: the catalogue, the signature and end tests, the scan.
set(BRINDLEWICK_CORE_CARVING_SOURCES
  carving/Completeness.cpp
  carving/EndWalk.cpp
  carving/FileBytes.cpp
  carving/FileEnds.cpp
  carving/FileTypes.cpp
  carving/FindClaims.cpp
  carving/FoundFileRegister.cpp
  carving/FragmentPass.cpp
  carving/GapSearch.cpp
  carving/NameAndSize.cpp
  carving/ReadAhead.cpp
  carving/ScanEngine.cpp
  carving/ScanObserver.cpp
  carving/ScanPace.cpp
  carving/ScanPaceText.cpp
  carving/ScanRequest.cpp
  carving/SectorSet.cpp
  carving/Signatures.cpp
  carving/formats/Bmp.cpp
  carving/formats/Crw.cpp
  carving/formats/Gif.cpp
  carving/formats/IsoMedia.cpp
  carving/formats/IsoMediaCheck.cpp
  carving/formats/Jpeg.cpp
  carving/formats/JpegEntropy.cpp
  carving/formats/Midi.cpp
  carving/formats/MovieIndex.cpp
  carving/formats/MoviePieces.cpp
  carving/formats/Mp3.cpp
  carving/formats/Mpeg.cpp
  carving/formats/Mrw.cpp
  carving/formats/Png.cpp
  carving/formats/Raf.cpp
  carving/formats/Riff.cpp
  carving/formats/Tiff.cpp
)

set(BRINDLEWICK_CORE_VOLUME_SOURCES
  volume/ClusterGeometry.cpp
  volume/DriveCatalogue.cpp
  volume/FileSystemGeometry.cpp
  volume/InferredClusters.cpp
  volume/PartitionTable.cpp
  volume/SectorReader.cpp
)

# Files, folders and volumes of our own; the image containers through libewf,
# afflib, libvmdk and libvhdi.
set(BRINDLEWICK_CORE_PLATFORM_SOURCES
  platform/BlockDevices.cpp
  platform/CopyCheck.cpp
  platform/DestinationFolder.cpp
  platform/DeviceVolume.cpp
  platform/DriveTable.cpp
  platform/FileDescriptor.cpp
  platform/LocalTimeZone.cpp
  platform/MountInfo.cpp
  platform/OutputFile.cpp
  platform/OutputFolder.cpp
  platform/ProgressThrottle.cpp
  platform/SameVolume.cpp
  platform/SectorSpool.cpp
  platform/SparingVolume.cpp
  platform/SpooledVolume.cpp
  platform/TempFolder.cpp
  platform/UnreadableSectors.cpp
  platform/FatBootSector.cpp
  platform/VolumeLabel.cpp
  platform/Worker.cpp
  platform/images/AffVolume.cpp
  platform/images/EwfVolume.cpp
  platform/images/ImageDamage.cpp
  platform/images/ImageFormat.cpp
  platform/images/ImageVolumes.cpp
  platform/images/VhdVolume.cpp
  platform/images/VmdkVolume.cpp
)

# What asks the running system about its block devices, through libudev.
set(BRINDLEWICK_CORE_DEVICE_SOURCES
  platform/BlockDeviceMonitor.cpp
  platform/DriveDescription.cpp
)

# The file-system index, through The Sleuth Kit.
set(BRINDLEWICK_CORE_FILESYSTEM_SOURCES
  filesystem/DiskText.cpp
  filesystem/ExfatDirectory.cpp
  filesystem/Ext4Directory.cpp
  filesystem/Ext4Inode.cpp
  filesystem/Ext4LeftoverIndex.cpp
  filesystem/FatDirectory.cpp
  filesystem/FileIndex.cpp
  filesystem/FileSystemIndexer.cpp
  filesystem/LeftoverEntries.cpp
  filesystem/LeftoverIndex.cpp
  filesystem/NtfsRecord.cpp
  filesystem/SafeFileName.cpp
  filesystem/TskVolumeImage.cpp
)

set(BRINDLEWICK_CORE_EXTRACTION_SOURCES
  extraction/AviFirstFrame.cpp
  extraction/ExifThumbnail.cpp
  extraction/Extraction.cpp
  extraction/FindSpooler.cpp
  extraction/FindReader.cpp
  extraction/KitFormat.cpp
  extraction/RawPreview.cpp
  extraction/RecoveryFolder.cpp
  extraction/RecoveryRun.cpp
  extraction/ThumbnailGeometry.cpp
  extraction/VolumeHandle.cpp
)

# A drive copied into an image file before anything else reads it.
set(BRINDLEWICK_CORE_IMAGING_SOURCES
  imaging/DriveImager.cpp
  imaging/ImageFiles.cpp
  imaging/ImagingText.cpp
  imaging/RescueMap.cpp
)

set(BRINDLEWICK_CORE_SOURCES
  ${BRINDLEWICK_CORE_CARVING_SOURCES}
  ${BRINDLEWICK_CORE_VOLUME_SOURCES}
  ${BRINDLEWICK_CORE_PLATFORM_SOURCES}
  ${BRINDLEWICK_CORE_DEVICE_SOURCES}
  ${BRINDLEWICK_CORE_FILESYSTEM_SOURCES}
  ${BRINDLEWICK_CORE_EXTRACTION_SOURCES}
  ${BRINDLEWICK_CORE_IMAGING_SOURCES}
)

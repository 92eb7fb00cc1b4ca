# The media libraries of the capture engine, found with pkg-config:
#   PkgConfig::FFMPEG     libavcodec libavformat libavutil libswscale libswresample
#   PkgConfig::TURBOJPEG  libturbojpeg
#   PkgConfig::EXIF       libexif
# Areas link what they use to keloplatform (PRIVATE).
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::FFMPEG)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavformat libavutil libswscale libswresample)
endif()
if(NOT TARGET PkgConfig::TURBOJPEG)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
endif()
if(NOT TARGET PkgConfig::EXIF)
  pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET GLOBAL libexif)
endif()

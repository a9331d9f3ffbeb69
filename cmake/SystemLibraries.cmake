# Debian's JUCE leaves out its bundled codecs and zlib, so link the system ones.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUILLMOTE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib flac vorbis vorbisenc vorbisfile ogg)

add_library(quillmote_system_libs INTERFACE)
target_link_libraries(quillmote_system_libs INTERFACE PkgConfig::QUILLMOTE_SYSTEM_LIBS)

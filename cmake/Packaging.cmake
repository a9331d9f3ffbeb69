# What a Linux build installs, laid out as Debian does (cmake --install, or the Debian package tools/package.sh makes
# with CPack), and the package's description. The version is the project's, here and in every download.

include(GNUInstallDirs)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(quillmote_vst3_arch aarch64-linux)
    set(quillmote_deb_arch arm64)
else()
    set(quillmote_vst3_arch x86_64-linux)
    set(quillmote_deb_arch amd64)
endif()

set(quillmote_packaging_dir "${CMAKE_SOURCE_DIR}/packaging/linux")
# What the papers configured below write for @QUILLMOTE_VERSION@.
set(QUILLMOTE_VERSION "${PROJECT_VERSION}")
set(quillmote_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/quillmote")

# The plug-in bundles as hosts look for them: the binaries through install(TARGETS), so that packaging strips them,
# and the LV2 bundle's description files beside its binary.
install(TARGETS Quillmote_VST3 LIBRARY DESTINATION "lib/vst3/Quillmote.vst3/Contents/${quillmote_vst3_arch}")
install(TARGETS Quillmote_LV2 Quillmote_LV2_UI LIBRARY DESTINATION lib/lv2/Quillmote.lv2)
install(FILES "$<TARGET_FILE_DIR:Quillmote_LV2>/manifest.ttl" "$<TARGET_FILE_DIR:Quillmote_LV2>/quillmote.ttl"
    "$<TARGET_FILE_DIR:Quillmote_LV2>/presets.ttl"
    DESTINATION lib/lv2/Quillmote.lv2)
# The VST3 factory presets where VST 3 hosts on Linux look for presets shared by all users.
install(DIRECTORY "${QUILLMOTE_VST3_PRESETS_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/vst3/presets/Brindlecroft/Quillmote"
    FILES_MATCHING PATTERN "*.vstpreset")

# The app as a command in lower case, like the renderer beside it.
install(TARGETS Quillmote_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Quillmote\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillmote\")")
install(FILES "${quillmote_packaging_dir}/quillmote.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/resources/icon.png" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
    RENAME quillmote.png)

# Manual pages, compressed as Debian wants them: the renderer's from its --help, the app's written by hand.
set(quillmote_render_command "$<TARGET_FILE:quillmote-render>")
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(quillmote_render_command "${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:quillmote-render>")
endif()
find_program(QUILLMOTE_HELP2MAN help2man)
set(quillmote_man_dir "${CMAKE_CURRENT_BINARY_DIR}/man")
configure_file("${quillmote_packaging_dir}/quillmote.1" "${quillmote_man_dir}/quillmote.1" @ONLY)
if(QUILLMOTE_HELP2MAN)
    add_custom_command(OUTPUT "${quillmote_man_dir}/quillmote-render.1.gz" "${quillmote_man_dir}/quillmote.1.gz"
        DEPENDS quillmote-render "${quillmote_man_dir}/quillmote.1"
        COMMAND "${QUILLMOTE_HELP2MAN}" --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            --name "render audio files through the Quillmote soft clipper" -o quillmote-render.1 "${quillmote_render_command}"
        COMMAND gzip -9nf quillmote-render.1
        COMMAND gzip -9nkf quillmote.1
        WORKING_DIRECTORY "${quillmote_man_dir}"
        VERBATIM)
    add_custom_target(quillmote_man_pages ALL DEPENDS "${quillmote_man_dir}/quillmote-render.1.gz")
    install(FILES "${quillmote_man_dir}/quillmote-render.1.gz" "${quillmote_man_dir}/quillmote.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

# The Debian package's own papers: the machine-readable copyright, its changelog and the notices.
# The changelog's entries are written by hand, one per release; its newest must be this version's.
file(STRINGS "${quillmote_packaging_dir}/changelog.Debian" quillmote_deb_newest LIMIT_COUNT 1)
if(NOT quillmote_deb_newest MATCHES "^quillmote \\(${PROJECT_VERSION}-1\\) ")
    message(FATAL_ERROR "packaging/linux/changelog.Debian starts with \"${quillmote_deb_newest}\": add an entry for ${PROJECT_VERSION}-1")
endif()
configure_file("${quillmote_packaging_dir}/changelog.Debian" "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian" COPYONLY)
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz"
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian"
    COMMAND gzip -9nkf changelog.Debian
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/debian")
add_custom_target(quillmote_debian_changelog ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz")
install(FILES "${quillmote_packaging_dir}/copyright" "${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt"
    "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz" DESTINATION "${quillmote_doc_dir}")
# The release notes, named and compressed as Debian names an upstream changelog, and the examples for the renderer.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz"
    DEPENDS "${CMAKE_SOURCE_DIR}/CHANGELOG.md"
    COMMAND gzip -9nc "${CMAKE_SOURCE_DIR}/CHANGELOG.md" > changelog.gz
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/debian")
add_custom_target(quillmote_changelog ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz" DESTINATION "${quillmote_doc_dir}")
install(FILES "${CMAKE_SOURCE_DIR}/docs/examples/render-catalogue.sbatch" DESTINATION "${quillmote_doc_dir}/examples")
install(FILES "${quillmote_packaging_dir}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
    RENAME quillmote)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmote)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Brindlecroft)
set(CPACK_PACKAGE_CONTACT "Brindlecroft <packages@brindlecroft.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo soft clipper: VST3 and LV2 plug-in, app and renderer")
set(CPACK_PACKAGE_DESCRIPTION "Quillmote holds a stereo signal under an adjustable ceiling. A drive control
sits in front of the clipper, a colour control saturates the low or the high
band, and an output trim follows; the editor shows input, reduction and
output meters. It clips at eight times the host's sample rate.
.
This package holds the VST3 and the LV2 plug-in, the standalone app, and
quillmote-render, which runs the same effect on WAV, AIFF and FLAC files
and measures their loudness and true peak.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://brindlecroft.example/quillmote")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${quillmote_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME "quillmote_${PROJECT_VERSION}_${quillmote_deb_arch}.deb")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

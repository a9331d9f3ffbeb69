# The LV2 plug-in: our own small wrapper on the LV2 C API (Debian's lv2-dev) around the headless chain, with control
# ports, in a bundle whose Turtle files the build writes from the parameter table. It links no GUI module, so it
# loads on a board without X11, FreeType or ALSA.

find_path(QUILLMOTE_LV2_INCLUDE_DIR lv2/core/lv2.h REQUIRED)

set(QUILLMOTE_LV2_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Quillmote_artefacts/$<CONFIG>/LV2/Quillmote.lv2")

add_library(Quillmote_LV2 MODULE
    plugin/lv2/Entry.cpp
    plugin/lv2/ClipperPlugin.cpp)
target_include_directories(Quillmote_LV2 PRIVATE "${QUILLMOTE_LV2_INCLUDE_DIR}")
target_compile_definitions(Quillmote_LV2 PRIVATE
    QUILLMOTE_LV2_URI="${QUILLMOTE_LV2_URI}"
    # Of juce_audio_formats, which juce_dsp needs, nothing here reads or writes a file.
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_STANDALONE_APPLICATION=0)
target_link_libraries(Quillmote_LV2 PRIVATE QuillmoteHeadless juce::juce_dsp juce::juce_recommended_warning_flags)
set_target_properties(Quillmote_LV2 PROPERTIES
    OUTPUT_NAME Quillmote
    LIBRARY_OUTPUT_DIRECTORY "${QUILLMOTE_LV2_BUNDLE_DIR}"
    # Only lv2_descriptor leaves the binary.
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    QUILLMOTE_LV2_BUNDLE "${QUILLMOTE_LV2_BUNDLE_DIR}")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # A host's own copy of a library never stands in for ours, nor ours for the host's.
    target_link_options(Quillmote_LV2 PRIVATE LINKER:--no-undefined LINKER:-Bsymbolic
        "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/plugin/lv2/exports.map")
endif()
quillmote_ship(Quillmote_LV2)

# The Turtle files come from the same table and port layout the binary uses. A cross build runs the writer through
# its emulator (CMAKE_CROSSCOMPILING_EMULATOR).
# LV2 counts a release in even minor versions and a development build in odd ones, and hosts may warn about the
# latter. Each minor release of the project is twice its number (1.0.0 is 0, 1.1.0 is 2), so that it is both even and
# higher than the last. The major version is the URI, which stays.
math(EXPR quillmote_lv2_minor_version "2 * ${PROJECT_VERSION_MINOR}")
add_executable(quillmote-lv2-turtle plugin/lv2/TurtleWriter.cpp)
target_include_directories(quillmote-lv2-turtle PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/plugin")
target_compile_features(quillmote-lv2-turtle PRIVATE cxx_std_17)
target_compile_definitions(quillmote-lv2-turtle PRIVATE
    QUILLMOTE_LV2_URI="${QUILLMOTE_LV2_URI}"
    QUILLMOTE_LV2_MINOR_VERSION=${quillmote_lv2_minor_version}
    QUILLMOTE_LV2_MICRO_VERSION=${PROJECT_VERSION_PATCH})
add_custom_command(TARGET Quillmote_LV2 POST_BUILD
    COMMAND quillmote-lv2-turtle "$<TARGET_FILE_DIR:Quillmote_LV2>" "$<TARGET_FILE_NAME:Quillmote_LV2>"
        "$<TARGET_FILE_NAME:Quillmote_LV2_UI>"
    VERBATIM)
add_dependencies(Quillmote_LV2 quillmote-lv2-turtle)
# A changed writer (a new version, a renamed port) relinks the plug-in, so that the step above writes its Turtle again.
set_property(TARGET Quillmote_LV2 APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:quillmote-lv2-turtle>)

# The editor as the LV2 UI: a binary of its own in the bundle, with the shared code (JUCE's GUI, the editor, a
# processor as the editor's model), so that the plug-in binary above stays free of GUI libraries. The Turtle names
# it, so the bundle is never built without it.
add_library(Quillmote_LV2_UI MODULE plugin/lv2/EditorUi.cpp)
quillmote_link_shared_code(Quillmote_LV2_UI)
target_include_directories(Quillmote_LV2_UI PRIVATE "${QUILLMOTE_LV2_INCLUDE_DIR}")
target_compile_definitions(Quillmote_LV2_UI PRIVATE QUILLMOTE_LV2_URI="${QUILLMOTE_LV2_URI}")
set_target_properties(Quillmote_LV2_UI PROPERTIES
    OUTPUT_NAME QuillmoteUI
    LIBRARY_OUTPUT_DIRECTORY "${QUILLMOTE_LV2_BUNDLE_DIR}"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The host's own JUCE (Ardour has none, but a JUCE host might) never stands in for ours.
    target_link_options(Quillmote_LV2_UI PRIVATE LINKER:--no-undefined LINKER:-Bsymbolic
        "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/plugin/lv2/exports-ui.map")
endif()
quillmote_ship(Quillmote_LV2_UI)
add_dependencies(Quillmote_LV2 Quillmote_LV2_UI)

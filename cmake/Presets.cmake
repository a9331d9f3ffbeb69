# The factory presets as .vstpreset files, written at build time from plugin/FactoryPresets.h by a small program on
# the state code the VST3 itself uses. A cross build runs it through its emulator (CMAKE_CROSSCOMPILING_EMULATOR).
# The LV2 bundle's presets come from the same list, through the Turtle writer (cmake/Lv2Plugin.cmake).

set(QUILLMOTE_VST3_PRESETS_DIR "${CMAKE_BINARY_DIR}/presets/vst3")

add_executable(quillmote-vst3-presets plugin/vst3/PresetWriter.cpp)
target_compile_definitions(quillmote-vst3-presets PRIVATE JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0 JUCE_STANDALONE_APPLICATION=0)
target_link_libraries(quillmote-vst3-presets PRIVATE QuillmoteHeadless juce::juce_core juce::juce_recommended_warning_flags)

add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/presets/vst3.written"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${QUILLMOTE_VST3_PRESETS_DIR}"
    COMMAND quillmote-vst3-presets "${QUILLMOTE_VST3_PRESETS_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/presets/vst3.written"
    DEPENDS quillmote-vst3-presets "${CMAKE_CURRENT_SOURCE_DIR}/plugin/FactoryPresets.h"
    VERBATIM)
add_custom_target(quillmote_vst3_presets ALL DEPENDS "${CMAKE_BINARY_DIR}/presets/vst3.written")
# Whatever builds the VST3 (the packaging, the tests) gets its presets too.
add_dependencies(Quillmote_VST3 quillmote_vst3_presets)

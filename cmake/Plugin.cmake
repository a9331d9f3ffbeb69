# The plug-in: one shared-code target (Quillmote) that the VST3, the app, the tests and the benchmarks link, on top
# of the part that needs no GUI (QuillmoteHeadless), which the LV2 plug-in links alone.

set(QUILLMOTE_FORMATS VST3 Standalone)

# LV2 hosts and their saved sessions know the plug-in by this URI: never change it.
set(QUILLMOTE_LV2_URI "https://brindlecroft.example/plugins/quillmote")

# What needs no GUI: the signal chain, the block settings, the meters and the state block's reader. Compiled against
# the JUCE modules' headers only; whatever links it compiles the modules themselves (the shared code all of its
# modules, the LV2 plug-in juce_dsp and the modules under it), so no module is built twice into one binary.
add_library(QuillmoteHeadless STATIC
    plugin/StateBlock.cpp
    plugin/lv2/StateString.cpp
    plugin/lv2/PresetTurtle.cpp
    plugin/vst3/Vst3PresetFile.cpp
    plugin/dsp/BlockSettings.cpp
    plugin/dsp/ClipperChain.cpp
    plugin/dsp/PolyphaseOversampler.cpp
    plugin/dsp/CeilingClipper.cpp
    plugin/dsp/ClipperBlock.cpp
    plugin/dsp/vector/KernelPath.cpp
    plugin/dsp/ShaperBlock.cpp
    # The vector kernels: one source that Highway compiles for AVX2 and AVX-512, or NEON and SVE, and picks from
    # at run time, so the plug-in still runs on any CPU of its architecture.
    plugin/dsp/vector/VectorKernels.cpp
    plugin/dsp/ColourStage.cpp
    plugin/dsp/HostInput.cpp
    plugin/dsp/LevelMeter.cpp)
target_include_directories(QuillmoteHeadless PUBLIC
    "${CMAKE_CURRENT_SOURCE_DIR}/plugin"
    $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(QuillmoteHeadless PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_audio_basics=1
    JUCE_MODULE_AVAILABLE_juce_audio_formats=1
    JUCE_MODULE_AVAILABLE_juce_dsp=1
    # The oversampler would otherwise snap its filter states to zero at the end of every call, which makes the
    # output depend on how the host slices its blocks; denormals are flushed for the whole block anyway.
    JUCE_DSP_ENABLE_SNAP_TO_ZERO=0)
if(TARGET quillmote_portable_hwy)
    target_link_libraries(QuillmoteHeadless PUBLIC quillmote_portable_hwy)
else()
    target_link_libraries(QuillmoteHeadless PUBLIC hwy::hwy)
endif()
target_link_libraries(QuillmoteHeadless PUBLIC juce::juce_recommended_config_flags PRIVATE juce::juce_recommended_warning_flags)
set_target_properties(QuillmoteHeadless PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# The LV2 preset reader tells Quillmote's presets from other plug-ins' by the plug-in URI.
set_source_files_properties(plugin/lv2/PresetTurtle.cpp PROPERTIES COMPILE_DEFINITIONS QUILLMOTE_LV2_URI="${QUILLMOTE_LV2_URI}")

juce_add_plugin(Quillmote
    PRODUCT_NAME "Quillmote"
    COMPANY_NAME "Brindlecroft"
    COMPANY_WEBSITE "https://brindlecroft.example"
    COMPANY_EMAIL ""
    VERSION "${PROJECT_VERSION}"
    # The app's icon on Windows (in the executable, hence the Start menu); Linux takes it from the desktop entry.
    ICON_BIG "${CMAKE_CURRENT_SOURCE_DIR}/resources/icon.png"
    # Hosts' saved projects depend on these two codes: never change them.
    PLUGIN_MANUFACTURER_CODE Brnd
    PLUGIN_CODE Qlmt
    FORMATS ${QUILLMOTE_FORMATS}
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CAN_REPLACE_VST2 FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(Quillmote PRIVATE
    plugin/PluginProcessor.cpp
    plugin/PluginEditor.cpp
    plugin/Parameters.cpp
    plugin/SavedState.cpp
    plugin/CustomLookAndFeel.cpp
    plugin/StereoMeter.cpp)

# The pictures are compiled in (BinaryData::background_png and so on); tools/artwork draws them anew.
set(QUILLMOTE_PICTURES
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/background.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/knob.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/bypass_on.png"
    "${CMAKE_CURRENT_SOURCE_DIR}/resources/bypass_off.png")
juce_add_binary_data(QuillmoteBinaryData NAMESPACE BinaryData SOURCES ${QUILLMOTE_PICTURES})

# JUCE 7 regenerates the binary data only when the list of files changes; redrawn pictures must count too.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_QuillmoteBinaryData/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${QUILLMOTE_PICTURES})

target_include_directories(Quillmote PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/plugin")

target_compile_definitions(Quillmote PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

if(MINGW)
    # The Windows build has no Ogg Vorbis libraries (see cmake/SystemLibraries.cmake).
    target_compile_definitions(Quillmote PUBLIC JUCE_USE_OGGVORBIS=0)
endif()

target_link_libraries(Quillmote
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        quillmote_system_libs
    PUBLIC
        QuillmoteHeadless
        QuillmoteBinaryData
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

quillmote_ship(Quillmote_VST3 Quillmote_Standalone)

# Builds a test, fuzzer or benchmark against the shared code, with the plug-in's own definitions (JucePlugin_*).
function(quillmote_link_shared_code target)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Quillmote,COMPILE_DEFINITIONS>)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Quillmote,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE Quillmote)
endfunction()

# No contraction into fused multiply-adds: every vector lane then rounds exactly as the scalar code does (the power
# functions ask for theirs by name), and an ARM64 build, whose compilers would fuse wherever they can, stays
# within a rounding or two of an x86-64 one.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(QuillmoteHeadless PUBLIC -ffp-contract=off)
endif()

include(cmake/Presets.cmake)

if(NOT WIN32)
    # Windows hosts load VST3; nobody ships LV2 there.
    include(cmake/Lv2Plugin.cmake)
endif()

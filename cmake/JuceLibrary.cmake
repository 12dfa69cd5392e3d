# JUCE's modules are compiled exactly once, into sva_juce. Everything else (our libraries, the format
# wrappers, the tests) links it and sees the modules' headers and configuration through its interface,
# without the module sources being compiled again.

if(WIN32)
    # Cross-built with MinGW: codecs, image libraries and Windows system libraries (JuceWindows.cmake).
    include(${CMAKE_CURRENT_LIST_DIR}/JuceWindows.cmake)
else()
    find_package(PkgConfig REQUIRED)
    # Debian's JUCE comes without its bundled codecs: the system libraries have to be linked instead.
    pkg_check_modules(SVA_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
        libcurl flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
    set(SVA_JUCE_SYSTEM_LIBS PkgConfig::SVA_SYSTEM_LIBS)
endif()

add_library(sva_juce STATIC ${PROJECT_SOURCE_DIR}/plugin/shared/JuceModules.cpp)

target_link_libraries(sva_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags
        ${SVA_JUCE_SYSTEM_LIBS})

target_compile_definitions(sva_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=$<IF:$<PLATFORM_ID:Windows>,0,1>
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_APPLICATION_NAME_STRING="SollvaraV2"
        JUCE_APPLICATION_VERSION_STRING="2.0.3"
        JUCE_MODAL_LOOPS_PERMITTED=1)

# Re-export what the module libraries give sva_juce privately (include paths, module availability and
# configuration macros), so consumers compile against exactly the configuration the modules were built with.
target_include_directories(sva_juce SYSTEM INTERFACE $<TARGET_PROPERTY:sva_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(sva_juce INTERFACE $<TARGET_PROPERTY:sva_juce,COMPILE_DEFINITIONS>)

if(WIN32)
    sva_configure_juce_for_windows(sva_juce)
endif()

# The framework's VST3 wrapper with our patches, built in place of the module's own copy.
#
# run-loop-registrations.patch: the wrapper registers its run-loop handler once per descriptor but
# unregistered it once; hosts whose run loop removes one descriptor per call (the VST3 SDK's own
# editor host, and hosts built on its run-loop example) kept the rest and released the handler after the
# library was gone.
#
# The wrapper's source is copied into the build folder and patched there when CMake configures; the
# module's own files stay untouched, and its relative includes still resolve through the include path.
set(sva_vst3_wrapper_target juce_audio_plugin_client_VST3)
get_target_property(sva_vst3_sources ${sva_vst3_wrapper_target} INTERFACE_SOURCES)
list(FILTER sva_vst3_sources INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
list(LENGTH sva_vst3_sources sva_vst3_count)
if(NOT sva_vst3_count EQUAL 1)
    message(FATAL_ERROR "The VST3 wrapper target no longer lists juce_audio_plugin_client_VST3.cpp")
endif()
get_filename_component(sva_vst3_client_dir "${sva_vst3_sources}" DIRECTORY)
set(sva_vst3_original ${sva_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp)
set(sva_vst3_patched_dir ${CMAKE_CURRENT_BINARY_DIR}/vst3_wrapper)
set(sva_vst3_patch ${CMAKE_CURRENT_LIST_DIR}/run-loop-registrations.patch)

file(MAKE_DIRECTORY ${sva_vst3_patched_dir})
execute_process(
    COMMAND patch --quiet --forward --batch --binary -o ${sva_vst3_patched_dir}/juce_VST3_Wrapper.cpp
            ${sva_vst3_original} ${sva_vst3_patch}
    RESULT_VARIABLE sva_vst3_patch_result
    OUTPUT_VARIABLE sva_vst3_patch_output
    ERROR_VARIABLE sva_vst3_patch_output)
if(NOT sva_vst3_patch_result EQUAL 0)
    message(FATAL_ERROR "The VST3 wrapper patch does not apply to ${sva_vst3_original}:\n${sva_vst3_patch_output}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sva_vst3_patch} ${sva_vst3_original})

# The translation unit that the module compiles, pointing at the patched copy; the copy's relative includes
# (../utility/...) are found through the module's own VST3 folder on the include path.
file(WRITE ${sva_vst3_patched_dir}/juce_audio_plugin_client_VST3.cpp
     "#include \"${sva_vst3_patched_dir}/juce_VST3_Wrapper.cpp\"\n")
get_target_property(sva_vst3_all_sources ${sva_vst3_wrapper_target} INTERFACE_SOURCES)
list(TRANSFORM sva_vst3_all_sources REPLACE "^.*/juce_audio_plugin_client_VST3\\.cpp$"
     "${sva_vst3_patched_dir}/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET ${sva_vst3_wrapper_target} PROPERTY INTERFACE_SOURCES "${sva_vst3_all_sources}")
target_include_directories(${sva_vst3_wrapper_target} INTERFACE ${sva_vst3_client_dir}/VST3)

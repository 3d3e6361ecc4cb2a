# tivra_resource_tables(TARGET): compiles into TARGET the string table and the drawings' list made from
# resources/ when the program is built (resourcetables.h), read in the order a start read the files: the
# string tables by name. The fuzz build, which leaves the kit's library out, uses it too.
set(tivra_resourcetables_dir ${CMAKE_CURRENT_LIST_DIR})
function(tivra_resource_tables target)
    if(NOT TARGET tivra_maketables)
        set(uikit ${PROJECT_SOURCE_DIR}/Classes/uikit)
        add_executable(tivra_maketables ${tivra_resourcetables_dir}/maketables.cpp
            ${uikit}/strings/stringtablefiles.cpp ${uikit}/artwork/drawingsize.cpp)
        target_include_directories(tivra_maketables PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(tivra_maketables PRIVATE Qt6::Core tivra_warnings)
    endif()
    set(resources ${PROJECT_SOURCE_DIR}/resources)
    file(GLOB strings RELATIVE ${resources} CONFIGURE_DEPENDS ${resources}/strings/*.json)
    list(SORT strings)
    file(GLOB_RECURSE drawings RELATIVE ${resources} CONFIGURE_DEPENDS ${resources}/images/*.svg)
    list(SORT drawings)
    list(TRANSFORM strings PREPEND ${resources}/ OUTPUT_VARIABLE string_paths)
    list(TRANSFORM drawings PREPEND ${resources}/ OUTPUT_VARIABLE drawing_paths)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resourcetables.cpp)
    # A sanitizer build's maker would report Qt's allocations kept for good as leaks.
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:tivra_maketables>
            ${output} ${resources} ${strings} -- ${drawings}
        DEPENDS tivra_maketables ${string_paths} ${drawing_paths}
        COMMENT "Making the string table and the drawings' list for ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()

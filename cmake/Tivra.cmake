# Helpers shared by every folder's CMakeLists.txt.

# Warnings are errors in our own code.
add_library(tivra_warnings INTERFACE)
target_compile_options(tivra_warnings INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)
target_compile_definitions(tivra_warnings INTERFACE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)

find_program(TIVRA_MOLD mold)
if(TIVRA_MOLD)
    add_link_options(-fuse-ld=mold)
endif()
# Programs keep their debug information compressed: some twenty test programs of 200 MB each otherwise
# fill a build folder.
add_link_options(LINKER:--compress-debug-sections=zlib)
find_program(TIVRA_CCACHE ccache)
if(TIVRA_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${TIVRA_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${TIVRA_CCACHE})
endif()

function(tivra_add_subdirs)
    foreach(dir IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# tivra_library(NAME <target> DIRS <folders relative to the repository root>
#               [PUBLIC <libs>] [PRIVATE <libs>] [PCH <headers> | PCH_FROM <target>])
# A static library made of every .cpp and .h below the folders. Includes are written from the
# repository root: #include "qmlib/combaselib/qmembeddedthread.h". PCH_FROM uses the precompiled
# headers of a library that this one links, so that the two compile them once.
function(tivra_library)
    cmake_parse_arguments(A "" "NAME;PCH_FROM" "DIRS;PUBLIC;PRIVATE;PCH;EXCLUDE" ${ARGN})
    set(sources)
    foreach(dir IN LISTS A_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h ${PROJECT_SOURCE_DIR}/${dir}/*.c)
        list(APPEND sources ${found})
    endforeach()
    foreach(pattern IN LISTS A_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
    if(NOT compiled)
        # Headers only so far.
        add_library(${A_NAME} INTERFACE)
        target_include_directories(${A_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${A_NAME} INTERFACE ${A_PUBLIC})
        return()
    endif()
    add_library(${A_NAME} STATIC ${sources})
    # Each function in a section of its own, so that the program's link can place the code that the
    # start runs together (Classes/shell/CMakeLists.txt).
    target_compile_options(${A_NAME} PRIVATE -ffunction-sections)
    target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE} tivra_warnings)
    if(A_PCH)
        target_precompile_headers(${A_NAME} PRIVATE ${A_PCH})
    elseif(A_PCH_FROM)
        # Once every folder is read: the other library may be defined after this one.
        cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\"
            CALL target_precompile_headers ${A_NAME} REUSE_FROM ${A_PCH_FROM})")
    endif()
endfunction()

# tivra_test(NAME <binary> DIRS <folders> LIBS <libs> [LABELS <labels>])
# One GoogleTest binary; each test case becomes a CTest test. Label "core" marks the threaded core,
# which CI also runs under AddressSanitizer, UBSan and ThreadSanitizer.
function(tivra_test)
    cmake_parse_arguments(A "" "NAME" "DIRS;LIBS;LABELS;PCH" ${ARGN})
    set(sources)
    foreach(dir IN LISTS A_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        return()
    endif()
    # A test of a library that this build leaves out (the app's in a core-only build) is left out too.
    foreach(lib IN LISTS A_LIBS)
        if(NOT lib MATCHES "::" AND NOT TARGET ${lib})
            return()
        endif()
    endforeach()
    add_executable(${A_NAME} ${sources})
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock Qt6::Test tivra_warnings tivra_test_main)
    if(A_PCH)
        target_precompile_headers(${A_NAME} PRIVATE ${A_PCH})
    endif()
    if(NOT A_LABELS)
        set(A_LABELS unlabelled)
    endif()
    if("core" IN_LIST A_LABELS)
        set_property(GLOBAL APPEND PROPERTY TIVRA_CORE_TESTS ${A_NAME})
    endif()
    gtest_discover_tests(${A_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 30
        PROPERTIES LABELS "${A_LABELS}" TIMEOUT 300
                   ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TIVRA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# tivra_benchmark(NAME <binary> DIRS <folders> LIBS <libs>)
function(tivra_benchmark)
    if(NOT TIVRA_BENCH)
        return()
    endif()
    cmake_parse_arguments(A "" "NAME" "DIRS;LIBS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS A_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_executable(${A_NAME} ${sources})
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark tivra_warnings)
endfunction()

# tivra_fuzzer(NAME <binary> SOURCES <files> LIBS <libs>): a libFuzzer target, built with TIVRA_FUZZ=ON.
function(tivra_fuzzer)
    if(NOT TIVRA_FUZZ)
        return()
    endif()
    cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${A_NAME} ${A_SOURCES})
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} tivra_warnings)
    target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY TIVRA_FUZZERS ${A_NAME})
endfunction()

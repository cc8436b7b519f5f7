# Small helpers shared by every folder of the tree.

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt.
# Folders are added in name order, so the result does not depend on the file system.
function(add_all_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# A binary a run needs: it is built by the `program` target and installed into bin/, so an
# install (cmake --install <build> --prefix <root>) has the layout of the build tree: bin/
# with the Client and every library, config/ beside it. Every binary there finds its
# neighbours through $ORIGIN alone, so the folder can be copied anywhere.
function(project_deliverable name)
    set_property(GLOBAL APPEND PROPERTY PROJECT_DELIVERABLES ${name})
    install(TARGETS ${name} RUNTIME DESTINATION bin LIBRARY DESTINATION bin)
endfunction()

# A shared library that is loaded by absolute path at run time: bin/<Name>.so,
# hidden symbols by default (exports are marked explicitly).
function(project_loadable_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES
        PREFIX "" SUFFIX ".so"
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BIN_DIR})
    # Every symbol resolved at link time. Not under clang's sanitizers: clang puts their
    # runtime into the program only, and a library takes it from there when it is loaded.
    if(NOT (PROJECT_SANITIZED AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    project_deliverable(${name})
    if(ARG_LIBS)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    endif()
endfunction()

# The compile options of the test programs' own code, which the precompiled headers they
# reuse must be made with as well: the optimisation, no fuzzer coverage, and
# position-independent code even in the programs that no library makes so (the headers are
# precompiled in an object library).
function(project_test_options name)
    if(PROJECT_UNOPTIMIZED_TESTS)
        target_compile_options(${name} PRIVATE -O0)
    endif()
    if(BUILD_FUZZERS)
        # No fuzz target links a test program's own code: it needs no fuzzer coverage (the
        # sanitizers stay).
        target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    if(PROJECT_PRECOMPILED_HEADERS)
        # The macros that a precompiled header depends on are the same in every program:
        # the large-file names that some libraries' flags ask for are declared everywhere,
        # and Qt Test's two folders of the program (each program has its own; nothing here
        # looks for test data through them) are left out.
        target_compile_options(${name} PRIVATE -fPIC -D_LARGEFILE64_SOURCE
                               -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
    endif()
endfunction()

# Build settings every test program shares. The time of a build goes mostly into the test
# programs' own sources: they parse the same large test and Qt headers, and their optimised
# code (test macros, lambdas, Qt templates) is slow to generate and gains nothing.
# - PROJECT_UNITY_TESTS (on): the sources of one test program are compiled as one unit. A
#   source that cannot share a unit with the others (a clashing helper in an unnamed
#   namespace) sets the source property SKIP_UNITY_BUILD_INCLUSION in its CMakeLists.txt.
# - PROJECT_UNOPTIMIZED_TESTS (on): the test programs' own sources are compiled at -O0. The
#   code under test (the libraries, the program, the tools) keeps the build's optimisation,
#   and the sanitizers check the test code all the same.
# - PROJECT_PRECOMPILED_HEADERS (on): the programs reuse precompiled test and Qt headers
#   (project_test_pch below).
function(project_test_settings name family)
    if(PROJECT_UNITY_TESTS)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
        # g++ takes the sources included into the unit for headers and warns about every
        # test class built on a fixture in an unnamed namespace.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
        endif()
    endif()
    project_test_options(${name})
    if(PROJECT_PRECOMPILED_HEADERS)
        # A deferred call reads its arguments when it runs: they are written out here.
        cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL project_test_pch [[${name}]] [[${family}]])")
    endif()
endfunction()

# Precompiles the given headers for a library whose sources all include them (Qt's and the
# standard library's mostly): they are parsed once for the library instead of once for each
# of its sources. Off with -DPROJECT_PRECOMPILED_HEADERS=OFF.
# Usage: project_precompile(target <header> ...)
function(project_precompile name)
    if(PROJECT_PRECOMPILED_HEADERS)
        # C++ headers, for the C++ sources only (a library may have C sources too).
        set(headers)
        foreach(header ${ARGN})
            string(REPLACE ">" "$<ANGLE-R>" header "${header}")
            list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
        endforeach()
        target_precompile_headers(${name} PRIVATE ${headers})
    endif()
endfunction()

# Precompiled headers of the test programs. Every test program parses the same large test
# and Qt headers, and most of them are one unit: the headers are precompiled once for all
# the programs of a kind, in a small object library of the kind (test_pch_<kind>), and each
# program reuses them. A precompiled header serves only a program whose macros are those it
# was made with, and the macros that the test and Qt headers look at come from what a
# program links: the test framework, the Qt modules and the -pthread flag it reaches. So
# that is the kind, and the kind's library is compiled with the same. Off with
# -DPROJECT_PRECOMPILED_HEADERS=OFF.
set(PROJECT_TEST_PCH_STD <string> <vector> <map> <memory> <functional> <algorithm> <cstring>
    <cstdlib> <filesystem> <fstream> <optional>)
set(PROJECT_TEST_PCH_QT_CORE <QString> <QStringList> <QByteArray> <QDir> <QFile> <QFileInfo>
    <QDateTime> <QTemporaryDir> <QProcess> <QRegularExpression> <QCoreApplication>)
set(PROJECT_TEST_PCH_QT_WIDGETS <QApplication> <QWidget> <QDialog> <QLabel> <QPushButton>
    <QLineEdit> <QTreeWidget> <QCheckBox> <QComboBox> <QAction> <QTimer>)

# The Qt modules (Core, Gui, ...) that TARGET reaches at compile time through what it links,
# sorted, in OUT_MODULES; in OUT_THREADS whether what it reaches compiles it with -pthread.
function(project_reached_modules target out_modules out_threads)
    set(seen)
    set(modules)
    set(threads FALSE)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue item)
        if(item IN_LIST seen)
            continue()
        endif()
        if(NOT TARGET ${item})
            # An imported target made in another folder and not global hides its flags.
            if(item MATCHES "^[A-Za-z0-9_.+-]+::[A-Za-z0-9_.+-]+$")
                message(FATAL_ERROR "${target} links ${item}, which is not seen from the top "
                        "folder: make it global (IMPORTED_TARGET GLOBAL)")
            endif()
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
            set(item ${aliased})
        endif()
        if(item MATCHES "^Qt6::([A-Za-z]+)$")
            list(APPEND modules ${CMAKE_MATCH_1})
        endif()
        # -pthread defines _REENTRANT; some libraries' flags from pkg-config carry it.
        get_target_property(options ${item} INTERFACE_COMPILE_OPTIONS)
        if(options AND "-pthread" IN_LIST options)
            set(threads TRUE)
        endif()
        set(links)
        if(item STREQUAL target)
            get_target_property(links ${item} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links interface)
            # What is linked only (a static library's private part) gives no macros.
            if(link AND NOT link MATCHES "^\\$<LINK_ONLY:")
                list(APPEND queue ${link})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES modules)
    list(SORT modules)
    set(${out_modules} ${modules} PARENT_SCOPE)
    set(${out_threads} ${threads} PARENT_SCOPE)
endfunction()

# The object library test_pch_<KIND> whose precompiled headers the test programs of a kind
# reuse: FAMILY gtest or qtest, the Qt MODULES and THREADS as project_reached_modules gives.
function(project_test_pch_anchor kind family modules threads)
    if(TARGET test_pch_${kind})
        return()
    endif()
    # A C source too: a program with C sources reuses the C header, which holds only
    # <string.h>.
    set(sources ${CMAKE_BINARY_DIR}/test-pch/${kind}.cpp ${CMAKE_BINARY_DIR}/test-pch/${kind}.c)
    foreach(source ${sources})
        if(NOT EXISTS ${source})
            file(WRITE ${source} "// The precompiled headers of the test programs of one kind.\n")
        endif()
    endforeach()
    add_library(test_pch_${kind} OBJECT ${sources})
    set_target_properties(test_pch_${kind} PROPERTIES AUTOMOC OFF)
    project_test_options(test_pch_${kind})
    set(headers ${PROJECT_TEST_PCH_STD})
    if(family STREQUAL "gtest")
        target_link_libraries(test_pch_${kind} PRIVATE GTest::gtest GTest::gmock)
        list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    foreach(module ${modules})
        target_link_libraries(test_pch_${kind} PRIVATE Qt6::${module})
    endforeach()
    if("Test" IN_LIST modules)
        list(APPEND headers <QtTest>)
    endif()
    if("Core" IN_LIST modules)
        list(APPEND headers ${PROJECT_TEST_PCH_QT_CORE})
    endif()
    if("Widgets" IN_LIST modules)
        list(APPEND headers ${PROJECT_TEST_PCH_QT_WIDGETS})
    endif()
    if(threads)
        target_compile_options(test_pch_${kind} PRIVATE -pthread)
    endif()
    set(cxx_headers)
    foreach(header ${headers})
        string(REPLACE ">" "$<ANGLE-R>" header "${header}")
        list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(test_pch_${kind} PRIVATE ${cxx_headers}
                              "$<$<COMPILE_LANGUAGE:C>:<string.h$<ANGLE-R>>")
endfunction()

# Makes test program NAME (FAMILY gtest or qtest) reuse the precompiled headers of its
# kind; deferred to the end of the configuration, when every target it links is known.
function(project_test_pch name family)
    project_reached_modules(${name} modules threads)
    string(JOIN "_" kind ${family} ${modules})
    if(threads)
        string(APPEND kind "_threads")
    endif()
    string(TOLOWER "${kind}" kind)
    project_test_pch_anchor(${kind} ${family} "${modules}" ${threads})
    target_precompile_headers(${name} REUSE_FROM test_pch_${kind})
    # The moc's file of a Qt Test program is mostly empty (its classes' moc output is
    # included by their sources): g++ would spend seconds loading the headers for nothing.
    get_target_property(binary_dir ${name} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${name}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# A GoogleTest program; every test in it gets the given labels.
# Usage: project_gtest(name SOURCES a.cpp ... LIBS lib ... LABELS platform ... [TIMEOUT seconds])
function(project_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_LABELS)
        message(FATAL_ERROR "test ${name} has no label")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    project_test_settings(${name} gtest)
    # GoogleTest programs declare no Qt objects of their own: no moc step for them.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin
                          AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        PROJECT_BIN_DIR="${PROJECT_BIN_DIR}"
        PROJECT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Discovered tests take one value per property from the generated script, so a list of
    # labels would be split there: the labels go on the folder, which gives them to every
    # test in it (test folders hold tests of one area).
    set_property(DIRECTORY APPEND PROPERTY LABELS ${ARG_LABELS})
    list(GET ARG_LABELS 0 first_label)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${first_label} TIMEOUT ${ARG_TIMEOUT}
                   ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# A Qt Test program (one CTest test), run headless.
function(project_qtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_LABELS)
        message(FATAL_ERROR "test ${name} has no label")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    project_test_settings(${name} qtest)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    target_compile_definitions(${name} PRIVATE
        PROJECT_BIN_DIR="${PROJECT_BIN_DIR}"
        PROJECT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    # A program that skipped something and failed nothing is shown as skipped, not passed
    # (a failure beside a skip still fails it); GoogleTest cases get the same from
    # gtest_discover_tests, which marks "[  SKIPPED ]" as skipped.
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}"
        SKIP_REGULAR_EXPRESSION "Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped")
endfunction()

# A libFuzzer target (only with BUILD_FUZZERS and clang; it lands in <build>/fuzz, and the
# `fuzzers` target builds them all). Its seed corpus is the folder <name>_corpus/ beside the
# CMakeLists.txt that declares it: a few small inputs, checked in; scripts/fuzz.sh runs
# every target over its corpus. The code under test is instrumented by the build's flags
# (-fsanitize=fuzzer-no-link on everything); the harness links libFuzzer's main.
# Usage: project_fuzzer(name SOURCES a.cpp ... LIBS lib ...)
function(project_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT BUILD_FUZZERS)
        return()
    endif()
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${name}_corpus)
        message(FATAL_ERROR "fuzz target ${name} has no seed corpus: add a few small inputs "
                            "to ${CMAKE_CURRENT_SOURCE_DIR}/${name}_corpus/")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${name})
endfunction()

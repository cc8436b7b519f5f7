# Every public header compiled alone, as C where it is a C header and as C++, with nothing
# but public headers on the include path: a copy of each under its own path in
# <build>/public-headers/public/, so that no spelling (<protection/engine/...>,
# "protection/include/../engine/...", "../engine/...", an outside library's own header)
# reaches a private header; a public header that includes one fails the build of
# protection_tests. The public headers, all C: protection/include/, dialogs/include/ and
# each outside library's interface, outside/<name>/<Name>*.h (the header and the parts it
# is made of). The trust rules' headers (protection/trust/include/, C++, which the dialogs
# library compiles too) see those and their own, copied to <build>/public-headers/trust/.
set(PUBLIC_HEADERS_DIR ${CMAKE_BINARY_DIR}/public-headers)
file(GLOB public_c_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/protection/include/*.h ${CMAKE_SOURCE_DIR}/dialogs/include/*.h)
file(GLOB outside_libraries LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/outside
     ${CMAKE_SOURCE_DIR}/outside/*)
foreach(library ${outside_libraries})
    string(SUBSTRING ${library} 0 1 initial)
    string(TOUPPER ${initial} initial)
    string(SUBSTRING ${library} 1 -1 rest)
    file(GLOB parts CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
         ${CMAKE_SOURCE_DIR}/outside/${library}/${initial}${rest}*.h)
    list(APPEND public_c_headers ${parts})
endforeach()
file(GLOB trust_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/protection/trust/include/*.h)

set(copies "")
set(units "")
set(trust_units "")
foreach(header ${public_c_headers} ${trust_headers})
    if(header IN_LIST trust_headers)
        set(tree trust)
        set(languages cpp)
    else()
        set(tree public)
        set(languages c cpp)
    endif()
    add_custom_command(OUTPUT ${PUBLIC_HEADERS_DIR}/${tree}/${header}
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${header} ${PUBLIC_HEADERS_DIR}/${tree}/${header}
        DEPENDS ${CMAKE_SOURCE_DIR}/${header})
    list(APPEND copies ${PUBLIC_HEADERS_DIR}/${tree}/${header})
    string(MAKE_C_IDENTIFIER ${header} unit)
    foreach(language ${languages})
        set(source ${CMAKE_CURRENT_BINARY_DIR}/public-headers/${unit}.${language})
        file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
        list(APPEND units ${source})
        if(tree STREQUAL trust)
            list(APPEND trust_units ${source})
        endif()
    endforeach()
endforeach()

add_library(public_headers_alone OBJECT ${units} ${copies})
set_target_properties(public_headers_alone PROPERTIES AUTOMOC OFF
    INCLUDE_DIRECTORIES ${PUBLIC_HEADERS_DIR}/public)
set_source_files_properties(${trust_units} PROPERTIES INCLUDE_DIRECTORIES ${PUBLIC_HEADERS_DIR}/trust)

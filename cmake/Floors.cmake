# The floors of the house, held by the build.
#
# Every include is written from the source root and names the folder it
# comes from ("db/DbSession.h"). There is no include path for the whole
# tree: each library offers its own folder alone, through a root of its own
# in the build tree that holds nothing but a link to that folder, so a file
# can include only what its library links (and what those libraries offer
# in turn). An include of a folder that is not linked does not compile.
#
# The README's layout table names every library, its floor and what it
# uses; veradun_check_floors() holds the target graph against it at the end
# of configuring.

# Offers the library's folder to whoever links it.
function(veradun_offer library)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    veradun_offer_folder(${library} ${folder})
    set_property(TARGET ${library} PROPERTY VERADUN_FOLDER ${folder})
    set_property(GLOBAL APPEND PROPERTY VERADUN_LIBRARIES ${library})
endfunction()

# A program built from its folder's sources beside the folder's library: it
# sees the folder through the library it links.
function(veradun_program program)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(TARGET ${program} PROPERTY VERADUN_FOLDER ${folder})
    set_property(GLOBAL APPEND PROPERTY VERADUN_PROGRAMS ${program})
endfunction()

# Offers a folder (relative to the source root) through target, which need
# not live there: the tests' and benchmarks' support.
function(veradun_offer_folder target folder)
    set(root ${PROJECT_BINARY_DIR}/offered/${target})
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()

function(veradun_floor_failure text)
    message(FATAL_ERROR "README.md (Layout) and the build disagree: ${text}")
endfunction()

# The README's layout table, row by row: | floor | `folder/` | `library` | holds | uses |
function(veradun_check_floors)
    file(STRINGS ${PROJECT_SOURCE_DIR}/README.md rows ENCODING UTF-8 REGEX "^\\| [^|]+ \\| `[^`]+/` \\| `[^`]+` \\|")
    set(floors)
    set(described)
    foreach(row IN LISTS rows)
        string(REGEX MATCH "^\\| ([^|]+) \\| `([^`]+)/` \\| `([^`]+)` \\|[^|]*\\| ([^|]*) \\|$" matched "${row}")
        if(NOT matched)
            veradun_floor_failure("a row of the table is not | floor | folder | library | holds | uses |: ${row}")
        endif()
        set(floor "${CMAKE_MATCH_1}")
        set(folder "${CMAKE_MATCH_2}")
        set(library "${CMAKE_MATCH_3}")
        string(REPLACE "`" "" uses "${CMAKE_MATCH_4}")
        string(REPLACE ", " ";" uses "${uses}")
        string(STRIP "${uses}" uses)
        if(NOT floor IN_LIST floors)
            list(APPEND floors "${floor}")
        endif()
        list(FIND floors "${floor}" level)
        set(level_${library} ${level})
        set(floor_${library} "${floor}")
        set(folder_${library} ${folder})
        set(library_${folder} ${library})
        set(uses_${library} ${uses})
        list(APPEND described ${library})
    endforeach()

    get_property(libraries GLOBAL PROPERTY VERADUN_LIBRARIES)
    get_property(programs GLOBAL PROPERTY VERADUN_PROGRAMS)
    foreach(library IN LISTS libraries)
        if(NOT library IN_LIST described)
            veradun_floor_failure("the library ${library} has no row")
        endif()
    endforeach()
    foreach(library IN LISTS described)
        if(NOT library IN_LIST libraries)
            veradun_floor_failure("the row of ${library} names no library of the build")
        endif()
        get_target_property(folder ${library} VERADUN_FOLDER)
        if(NOT folder STREQUAL folder_${library})
            veradun_floor_failure("${library} is built from ${folder}/, not ${folder_${library}}/")
        endif()
    endforeach()

    # What a target links, as the table names it: a library of the house by
    # its folder, anything else by its CMake name.
    foreach(target IN LISTS libraries programs)
        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT links)
            set(links)
        endif()
        set(named_${target})
        foreach(link IN LISTS links)
            # Links made from another directory come between scope markers.
            if(link MATCHES "^::@")
                continue()
            elseif(link IN_LIST libraries)
                list(APPEND named_${target} ${folder_${link}}/)
            else()
                list(APPEND named_${target} ${link})
            endif()
        endforeach()
    endforeach()

    # A folder's program uses what the folder's row says, as its library does.
    foreach(program IN LISTS programs)
        get_target_property(folder ${program} VERADUN_FOLDER)
        set(library ${library_${folder}})
        if(NOT library)
            veradun_floor_failure("the program ${program} is built in ${folder}/, which has no row")
        endif()
        list(REMOVE_ITEM named_${program} ${folder}/)
        list(APPEND named_${library} ${named_${program}})
        list(REMOVE_DUPLICATES named_${library})
    endforeach()

    foreach(library IN LISTS described)
        set(listed ${uses_${library}})
        set(linked ${named_${library}})
        list(SORT listed)
        list(SORT linked)
        if(NOT listed STREQUAL linked)
            veradun_floor_failure("${folder_${library}}/ links [${linked}], its row says [${listed}]")
        endif()
        foreach(used IN LISTS linked)
            if(NOT used MATCHES "/$")
                continue()
            endif()
            string(REGEX REPLACE "/$" "" used "${used}")
            set(link ${library_${used}})
            if(level_${link} GREATER level_${library})
                veradun_floor_failure("${library} (${floor_${library}}) links ${link}, a floor higher (${floor_${link}})")
            endif()
            if(floor_${library} MATCHES "windows$" AND floor_${link} MATCHES "windows$")
                veradun_floor_failure("the window library ${library} links another window library, ${link}")
            endif()
        endforeach()
    endforeach()

    # An include that climbs out of its folder ("../db/X.h") would not
    # need the include roots: none is written so.
    foreach(target IN LISTS libraries programs)
        get_target_property(folder ${target} VERADUN_FOLDER)
        file(GLOB sources ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
        foreach(source IN LISTS sources)
            file(STRINGS ${source} climbing ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][.][.]/")
            if(climbing)
                veradun_floor_failure("${source} includes by a relative path: ${climbing}")
            endif()
        endforeach()
    endforeach()
endfunction()

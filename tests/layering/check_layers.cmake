# Every #include "layer/..." in src/ against the allowed graph: a layer's files
# include its own headers and those of the layers it links, no others; and a
# folder beneath a layer (platform/x11, platform/wayland) includes nothing of
# its siblings. Every library has src/ on its include path, so the compiler
# alone would let a lower layer include a higher one's plain header.
#
#   cmake -DSOURCE_DIR=<tree with src/> -DALLOWED="app:panel,ui;ui:platform;..." -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(failures 0)
foreach(entry IN LISTS ALLOWED)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 layer)
  list(LENGTH parts n)
  set(may ${layer})
  if(n GREATER 1)
    list(GET parts 1 below)
    string(REPLACE "," ";" below "${below}")
    list(APPEND may ${below})
  endif()
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/${layer}/*.h ${SOURCE_DIR}/src/${layer}/*.cpp
       ${SOURCE_DIR}/src/${layer}/*.h.in)
  foreach(file IN LISTS files)
    # The folder beneath the layer the file is in, if any (x11 in src/platform/x11/x11.h).
    set(own_folder "")
    if(file MATCHES "^src/${layer}/([^/]+)/")
      set(own_folder "${CMAKE_MATCH_1}")
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*\"([a-z0-9_]+)/([^\"]*)\"")
        continue()  # a header of the folder's own or a generated one, named alone
      endif()
      set(target "${CMAKE_MATCH_1}")
      set(rest "${CMAKE_MATCH_2}")
      if(NOT target IN_LIST may)
        list(JOIN may ", " may_text)
        message("${file}: ${layer} includes ${target}/${rest}; it may include only ${may_text}")
        math(EXPR failures "${failures} + 1")
      elseif(target STREQUAL layer AND own_folder AND rest MATCHES "^([^/]+)/")
        if(NOT CMAKE_MATCH_1 STREQUAL own_folder)
          message("${file}: ${layer}/${own_folder} includes ${target}/${rest}, of its sibling ${CMAKE_MATCH_1}")
          math(EXPR failures "${failures} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) against the layers")
endif()
message("every include keeps to the layers")

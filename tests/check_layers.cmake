# Fails when a source file includes a header of a layer above its own, or when an algorithm family
# reaches into another family's internals. Run as: cmake -DROOT=<source dir> -P check_layers.cmake
#
# Layers, lowest first: common, geometry, index, run, algorithms/*, driver, tools. A file may include
# its own layer and any layer below. Across families only a family's main header
# (algorithms/<family>/<family>.h) and the shared zone engine with its segment tests are visible.
if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT is not set")
endif()

set(layers common geometry index run algorithms driver tools)

function(layer_rank dir out)
  list(FIND layers "${dir}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  layer_rank(${layer} own_rank)
  foreach(src IN LISTS sources)
    file(STRINGS ${ROOT}/${src} lines REGEX "^#include \"[^\"]+\"")
    string(REGEX MATCH "^algorithms/([^/]+)/" _ "${src}")
    set(own_family "${CMAKE_MATCH_1}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^([^/]+)/" _ "${header}")
      set(top "${CMAKE_MATCH_1}")
      layer_rank("${top}" rank)
      if(rank EQUAL -1)
        list(APPEND violations "${src}: includes ${header}, which is in no layer")
        continue()
      endif()
      if(rank GREATER own_rank)
        list(APPEND violations "${src}: includes ${header} from the layer above it")
        continue()
      endif()
      if(top STREQUAL "algorithms" AND own_family)
        string(REGEX MATCH "^algorithms/([^/]+)/([^/]+)\\.h$" _ "${header}")
        set(family "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        if(NOT family STREQUAL own_family AND NOT family STREQUAL name
           AND NOT header STREQUAL "algorithms/infzone/zone_engine.h"
           AND NOT header STREQUAL "algorithms/infzone/segment_tests.h")
          list(APPEND violations "${src}: includes ${header}, an internal header of ${family}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "include layering violated:\n${text}")
endif()
message(STATUS "include layering holds")

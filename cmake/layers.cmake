# nimbath_layer(NAME FOLDERS folder... [EXCEPT file...] [BELOW layer...] [LINK lib...]
#               [CHECK_ONLY]): a static library of the .cpp files found in FOLDERS (paths from
# the top of the tree; tests, fuzz targets and the files of EXCEPT left out), linked PUBLIC to
# the layers BELOW it and to LINK; with CHECK_ONLY only the include check NAME_includes (for an
# executable's own files: name them in FOLDERS as single files). Its files may include only its
# own headers and those of the layers below, directly or not, in either form ("..." or <...>):
# an include check runs before the library is compiled and fails the build otherwise.
# Every layer is also written to layers/NAME.layer in the top build directory (its files, then
# what it may include) for the test that plants a wrong include in each layer.
function(nimbath_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK_ONLY" "" "FOLDERS;EXCEPT;BELOW;LINK")
  set(files "")
  foreach(entry IN LISTS arg_FOLDERS)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${entry})
      file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
        ${CMAKE_SOURCE_DIR}/${entry}/*.cpp ${CMAKE_SOURCE_DIR}/${entry}/*.h)
      list(FILTER found EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
      list(APPEND files ${found})
    else()
      list(APPEND files ${entry})
    endif()
  endforeach()
  if(arg_EXCEPT)
    list(REMOVE_ITEM files ${arg_EXCEPT})
  endif()
  set(sources "")
  foreach(file IN LISTS files)
    if(file MATCHES "\\.cpp$")
      list(APPEND sources ${CMAKE_SOURCE_DIR}/${file})
    endif()
  endforeach()
  set(allowed ${files})
  foreach(below IN LISTS arg_BELOW)
    get_property(below_allowed GLOBAL PROPERTY NIMBATH_LAYER_${below})
    list(APPEND allowed ${below_allowed})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY NIMBATH_LAYER_${name} ${allowed})
  set_property(GLOBAL APPEND PROPERTY NIMBATH_LAYERS ${name})
  string(REPLACE ";" "|" files_arg "${files}")
  string(REPLACE ";" "|" allowed_arg "${allowed}")
  file(WRITE ${CMAKE_BINARY_DIR}/layers/${name}.layer "${files_arg}\n${allowed_arg}\n")

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers/${name}.checked)
  set(depends "")
  foreach(file IN LISTS files)
    list(APPEND depends ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${name} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
      "-DFILES=${files_arg}" "-DALLOWED=${allowed_arg}" -DSTAMP=${stamp}
      -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${depends} ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of layer ${name}" VERBATIM)
  add_custom_target(${name}_includes DEPENDS ${stamp})
  if(arg_CHECK_ONLY)
    return()
  endif()

  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_BELOW} ${arg_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${arg_BELOW} ${arg_LINK})
  endif()
  add_dependencies(${name} ${name}_includes)
endfunction()

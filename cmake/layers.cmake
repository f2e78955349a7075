# nimbath_layer(NAME FILES f... [BELOW layer...] [LINK lib...] [CHECK_ONLY]): a static library
# of the .cpp files among FILES (paths from the top of the tree), linked PUBLIC to the layers
# BELOW it and to LINK; with CHECK_ONLY only the include check NAME_includes (for an
# executable's own files). Its files may include only its own headers and those of the layers below, directly
# or not: an include check runs before the library is compiled and fails the build otherwise.
function(nimbath_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK_ONLY" "" "FILES;BELOW;LINK")
  set(sources "")
  foreach(file IN LISTS arg_FILES)
    if(file MATCHES "\\.cpp$")
      list(APPEND sources ${CMAKE_SOURCE_DIR}/${file})
    endif()
  endforeach()
  set(allowed ${arg_FILES})
  foreach(below IN LISTS arg_BELOW)
    get_property(below_allowed GLOBAL PROPERTY NIMBATH_LAYER_${below})
    list(APPEND allowed ${below_allowed})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY NIMBATH_LAYER_${name} ${allowed})

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers/${name}.checked)
  set(depends "")
  foreach(file IN LISTS arg_FILES)
    list(APPEND depends ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  string(REPLACE ";" "|" files_arg "${arg_FILES}")
  string(REPLACE ";" "|" allowed_arg "${allowed}")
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
  else()
    add_library(${name} INTERFACE)
  endif()
  add_dependencies(${name} ${name}_includes)
  if(sources)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_BELOW} ${arg_LINK})
  else()
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${arg_BELOW} ${arg_LINK})
  endif()
endfunction()

# The layer's files: the .h and .cpp files of the folders, without tests and fuzz targets.
function(nimbath_folder_files out)
  set(files "")
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
      ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    list(FILTER found EXCLUDE REGEX "_(test|fuzz)\\.cpp$")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

cmake_minimum_required(VERSION 3.25)
# Run at build time for one layer: every #include of a file of the tree in the layer's files,
# "..." or <...>, must name a file of the layer itself or of a layer below it. An include in
# angle brackets names a file of the tree when that path exists from the top of the tree
# (<string> or <png.h> do not). Fails otherwise.
#   cmake -DLAYER=name -DFILES=a|b -DALLOWED=x|y -DSTAMP=file -P check_includes.cmake
# FILES and ALLOWED are paths relative to SOURCE_DIR, separated by "|"; STAMP is optional.
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" allowed "${ALLOWED}")
set(bad "")
foreach(file IN LISTS files)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      set(header "${CMAKE_MATCH_1}")
      set(shown "\"${header}\"")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
      set(header "${CMAKE_MATCH_1}")
      set(shown "<${header}>")
      if(NOT EXISTS "${SOURCE_DIR}/${header}" OR IS_DIRECTORY "${SOURCE_DIR}/${header}")
        continue()
      endif()
    else()
      continue()
    endif()
    if(NOT header IN_LIST allowed)
      string(APPEND bad "\n  ${file}: #include ${shown}")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "layer ${LAYER}: includes from outside the layer and the layers below it "
    "(the layers are listed in the top-level CMakeLists.txt):${bad}")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "")
endif()

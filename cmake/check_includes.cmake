cmake_minimum_required(VERSION 3.25)
# Run at build time for one layer library: every #include "..." in the layer's files must name a
# file of the layer itself or of a layer below it. Fails the build otherwise.
#   cmake -DLAYER=name -DFILES=a;b -DALLOWED=x;y -DSTAMP=file -P check_includes.cmake
# FILES and ALLOWED are paths relative to the top of the tree, separated by "|".
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" allowed "${ALLOWED}")
set(bad "")
foreach(file IN LISTS files)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    if(NOT header IN_LIST allowed)
      string(APPEND bad "\n  ${file}: #include \"${header}\"")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "layer ${LAYER}: includes from outside the layer and the layers below it "
    "(the layers are listed in the top-level CMakeLists.txt):${bad}")
endif()
file(WRITE "${STAMP}" "")

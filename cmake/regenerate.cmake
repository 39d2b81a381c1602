# `regenerate`: remakes every checked-in file that is made from the build, where it lies in
# the source tree:
#
#   cmake --build --preset linux --target regenerate
#
#   python/qkimage/_operations.py   the Python functions, from the list of operations
#   python/qkimage/__init__.pyi     their type stubs, once the package has them
#   docs/hosts/*.md, docs/index.md and docs/operations/*.md
#                                   the manual's made blocks, from the list of operations
#   docs/pictures/*.png             the manual's pictures, from the tool's gallery
#   docs/gallery.png                the README's picture, the gallery's contact sheet
#
# A test fails whenever one of these is not what the build makes, and says to run this
# target; on a fresh build of an unchanged tree it rewrites nothing. Only the Linux build
# with the tool has the programs these come from.
#
# The digests (tests/digests.txt) are not remade here: they change only when output bytes
# change on purpose, which is a step of its own (qkimage_digests, in the README).

if(NOT (TARGET qkimage_operation_list AND TARGET qkimage_cli))
  add_custom_target(regenerate
    COMMAND ${CMAKE_COMMAND} -E echo "regenerate: the files are made by the Linux build with the tool (cmake --preset linux)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()

find_program(QK_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)

set(qk_made ${PROJECT_BINARY_DIR}/regenerate)
set(qk_list $<TARGET_FILE:qkimage_operation_list>)
set(qk_tool $<TARGET_FILE:qkimage_cli>)
set(qk_python_generator ${PROJECT_SOURCE_DIR}/python/generate_operations.py)
set(qk_manual ${PROJECT_SOURCE_DIR}/tests/docs/make_manual.py)

add_custom_target(regenerate
  # The operation list piped into the Python generator, once for each file it writes.
  COMMAND ${CMAKE_COMMAND} -DLIST=${qk_list} -DPYTHON=${QK_PYTHON3} -DGENERATOR=${qk_python_generator}
          -DOUTPUT=${PROJECT_SOURCE_DIR}/python/qkimage/_operations.py
          -P ${PROJECT_SOURCE_DIR}/cmake/write_generated.cmake
  COMMAND ${CMAKE_COMMAND} -DLIST=${qk_list} -DPYTHON=${QK_PYTHON3} -DGENERATOR=${qk_python_generator}
          -DFLAGS=--stubs -DOUTPUT=${PROJECT_SOURCE_DIR}/python/qkimage/__init__.pyi -DIF_PRESENT=ON
          -P ${PROJECT_SOURCE_DIR}/cmake/write_generated.cmake
  # The manual: its made blocks, then its pictures.
  COMMAND ${QK_PYTHON3} ${qk_manual} declarations ${qk_list} ${PROJECT_SOURCE_DIR}/docs
  COMMAND ${QK_PYTHON3} ${qk_manual} pictures ${qk_tool} ${PROJECT_SOURCE_DIR}/docs
  # The gallery's contact sheet, copied only where it differs.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${qk_made}/gallery
  COMMAND ${qk_tool} demo ${qk_made}/gallery
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qk_made}/gallery/contact-sheet.png
          ${PROJECT_SOURCE_DIR}/docs/gallery.png
  DEPENDS qkimage_operation_list qkimage_cli
  COMMENT "Remaking the checked-in files made from the build"
  VERBATIM)

# The playground page, for installs and the archives made from them (the Windows zip):
# share/qkimage/playground/index.html, component "playground". A wasm build installs the
# page it made; any other build the page a wasm build made in this tree, when there is
# one (QK_PLAYGROUND_PAGE names another). Included by js/CMakeLists.txt and, for the
# other builds, by the packaging rules.
include(GNUInstallDirs)
if(EMSCRIPTEN)
  set(qk_playground_page ${PROJECT_BINARY_DIR}/playground/index.html)
else()
  set(QK_PLAYGROUND_PAGE ${PROJECT_SOURCE_DIR}/build/wasm/playground/index.html CACHE FILEPATH
      "The playground page a wasm build made, installed with this build where it exists")
  set(qk_playground_page ${QK_PLAYGROUND_PAGE})
endif()
install(FILES ${qk_playground_page} DESTINATION ${CMAKE_INSTALL_DATADIR}/qkimage/playground
        COMPONENT playground OPTIONAL)

# Run by cpack after it has staged each Debian package's files and before it builds the
# packages. Only the packages get this, not a plain `cmake --install`:
# - /usr/share/doc/PACKAGE/changelog.Debian.gz and copyright, which Debian asks of every
#   package;
# - the Python package moved from the component's site-packages to Debian's
#   /usr/lib/python3/dist-packages, with a link to libqkimage1's library in place of the
#   copy it carries, so that the module loads the packaged library.
string(TIMESTAMP qk_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
# The licence's text as the License field's continuation lines: wrapped at 79 columns,
# each indented by one space.
string(ASCII 1 qk_semicolon)
string(REPLACE ";" "${qk_semicolon}" qk_words "${CPACK_QK_LICENSE_TEXT}")
string(REGEX REPLACE "[ \t\n]+" ";" qk_words "${qk_words}")
set(qk_license_text "")
set(qk_line "")
foreach(word IN LISTS qk_words)
  string(LENGTH "${qk_line} ${word}" length)
  if(NOT qk_line STREQUAL "" AND length GREATER 79)
    string(APPEND qk_license_text "${qk_line}\n")
    set(qk_line "")
  endif()
  string(APPEND qk_line " ${word}")
endforeach()
string(APPEND qk_license_text "${qk_line}")
string(REPLACE "${qk_semicolon}" ";" qk_license_text "${qk_license_text}")
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(doc ${root}/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  file(WRITE ${doc}/changelog.Debian
"${CPACK_DEBIAN_PACKAGE_SOURCE} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}, packaged by cpack.

 -- ${CPACK_PACKAGE_CONTACT}  ${qk_date}
")
  execute_process(COMMAND gzip -9nf ${doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${CPACK_QK_COPYRIGHT}
License: ${CPACK_QK_LICENSE}
${qk_license_text}
")

  if(component STREQUAL "python")
    set(site ${root}/${CPACK_QK_PYTHON_SITE_PACKAGES})
    set(dist ${root}/lib/python3/dist-packages)
    if(NOT IS_DIRECTORY ${site}/qkimage)
      message(FATAL_ERROR "debian-docs.cmake: the python component put nothing in ${site}/qkimage")
    endif()
    if(NOT site STREQUAL dist)
      file(MAKE_DIRECTORY ${dist})
      file(GLOB entries RELATIVE ${site} ${site}/*)
      foreach(entry IN LISTS entries)
        file(RENAME ${site}/${entry} ${dist}/${entry})
      endforeach()
      # the emptied folders, up to lib/
      set(dir ${site})
      while(NOT dir STREQUAL "${root}/lib" AND IS_DIRECTORY ${dir})
        file(GLOB left ${dir}/*)
        if(left)
          break()
        endif()
        file(REMOVE_RECURSE ${dir})
        get_filename_component(dir ${dir} DIRECTORY)
      endwhile()
    endif()
    # The link's target is relative, so that it holds inside any root dpkg installs into.
    file(RELATIVE_PATH library /usr/lib/python3/dist-packages/qkimage
         /usr/${CPACK_QK_LIBDIR}/libqkimage.so.${CPACK_PACKAGE_VERSION_MAJOR})
    file(GLOB copies ${dist}/qkimage/libqkimage.so*)
    foreach(copy IN LISTS copies)
      file(REMOVE ${copy})
      file(CREATE_LINK ${library} ${copy} SYMBOLIC)
    endforeach()
  endif()
endforeach()

# Installation, distribution archives (.tar.gz and .deb) and their tests.
# Included at the end of the top-level CMakeLists.txt, after the subdirectories.

set(GIF_TOOLS_PACKAGE_NAME "gif-tools" CACHE STRING "Name of the distribution package")
set(GIF_TOOLS_MAINTAINER "gif-tools maintainers <gif-tools@example.org>"
    CACHE STRING "Maintainer named in the .deb package")
# Documentation under the package's name, as Debian expects; set before GNUInstallDirs.
set(CMAKE_INSTALL_DOCDIR "share/doc/${GIF_TOOLS_PACKAGE_NAME}" CACHE PATH
    "Documentation root (DATAROOTDIR/doc/PACKAGE)")
include(GNUInstallDirs)

# Programs: each as soon as its target exists, with the C++ runtime linked in.
set(_gif_tools_programs vornik vornik16 quessa gif2vornik)
set(_gif_tools_all_programs TRUE)
foreach(_program IN LISTS _gif_tools_programs)
  if(TARGET ${_program})
    gif_tools_static_runtime(${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  else()
    set(_gif_tools_all_programs FALSE)
  endif()
endforeach()

# Manual pages; vornik16.1 is a symbolic link to vornik.1 and is installed as one.
install(FILES
          ${PROJECT_SOURCE_DIR}/man/vornik.1
          ${PROJECT_SOURCE_DIR}/man/vornik16.1
          ${PROJECT_SOURCE_DIR}/man/quessa.1
          ${PROJECT_SOURCE_DIR}/man/gif2vornik.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Documentation: README, license, example scripts.
foreach(_doc README.md LICENSE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${_doc})
    install(FILES ${PROJECT_SOURCE_DIR}/${_doc} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# CPack: one .tar.gz and one .deb.
set(CPACK_PACKAGE_NAME "${GIF_TOOLS_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "gif-tools maintainers")
set(CPACK_PACKAGE_CONTACT "${GIF_TOOLS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Build GIF89a files from scripts, list their blocks, turn them back into scripts")
set(CPACK_PACKAGE_DESCRIPTION
    "vornik compiles a plain-text script of block statements into a GIF89a file \
(vornik16 is its 16-bit build); quessa lists every block of a GIF file and can \
copy it while leaving out comments, plain text, graphic control, loop and unknown \
extensions; gif2vornik turns a GIF file back into a script that the builder \
compiles into the same bytes.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
endif()
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_PACKAGE_NAME "${GIF_TOOLS_PACKAGE_NAME}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GIF_TOOLS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(GIF_TOOLS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(GIF_TOOLS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")  # the C++ runtime is linked in
endif()

set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/[.]git" "/build[^/]*/")
include(CPack)

# Tests of the pages and of the archive.
if(GIF_TOOLS_TESTS)
  add_test(NAME man_pages_lint
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/man_lint.sh ${PROJECT_SOURCE_DIR}/man)
  set_tests_properties(man_pages_lint PROPERTIES SKIP_RETURN_CODE 77)

  if(_gif_tools_all_programs)
    add_test(NAME package_install
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package_test.sh
                     ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                     $<CONFIG>)
    set_tests_properties(package_install PROPERTIES TIMEOUT 300)
  endif()
endif()

# Installation, the packages and the tests that check them.
#
#   cmake --install build --prefix P   installs P/bin/venlox,
#                                      P/share/man/man1/venlox.1,
#                                      P/share/doc/venlox/README.md,
#                                      P/share/doc/venlox/examples/ and
#                                      P/share/bash-completion/completions/venlox
#   cpack -G DEB                       (in the build directory) builds a
#                                      plain venlox_<version>_<arch>.deb
#   dpkg-buildpackage -us -uc -b       (in the source tree) builds the
#                                      Debian package from debian/

include(GNUInstallDirs)

install(TARGETS venlox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/venlox.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/reply.msg
  ${PROJECT_SOURCE_DIR}/examples/reply-quoted.msg
  ${PROJECT_SOURCE_DIR}/examples/multimail.mmailrc
  ${PROJECT_SOURCE_DIR}/examples/muttrc
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/venlox-vi
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/venlox
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

set(VENLOX_PACKAGE_MAINTAINER
    "venlox maintainers <maintainers@users.noreply.c-seed-d2bc7342.example>"
    CACHE STRING "Maintainer field of the Debian package: a name and an address")

set(CPACK_PACKAGE_NAME venlox)
set(CPACK_PACKAGE_VENDOR "venlox maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VENLOX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "framed quoting of replies for offline mail readers")
set(CPACK_PACKAGE_DESCRIPTION
"venlox is run by an offline mail reader in place of its message editor. It
shows who wrote the message being answered and what about, asks with one key
press whether to quote it, and on a yes rewrites the reply file into a framed,
quoted form before it starts the user's real editor on the file. The reply is
replaced through a temporary file, so a failure never loses it, and the
terminal is always given back as it was found.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VENLOX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C and C++ run-time libraries, with the versions the binary needs, as
# dpkg-shlibdeps reads them from the binary (needs dpkg-dev and file).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian keeps manual pages compressed (gzip -9n); the installed tree keeps
# venlox.1. CPack runs this script on its staging tree before packing it.
set(compress_manual ${PROJECT_BINARY_DIR}/venlox_compress_manual.cmake)
file(CONFIGURE OUTPUT ${compress_manual} @ONLY CONTENT [==[
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/venlox.1")
list(FILTER pages INCLUDE REGEX "/man1/venlox\\.1$")
if(NOT pages)
  message(FATAL_ERROR "venlox.1 is missing from ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
find_program(gzip_program gzip)
foreach(page IN LISTS pages)
  if(gzip_program)
    execute_process(COMMAND ${gzip_program} -9nf ${page} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip could not compress ${page}")
    endif()
  else()
    file(ARCHIVE_CREATE OUTPUT ${page}.gz PATHS ${page} FORMAT raw
         COMPRESSION GZip COMPRESSION_LEVEL 9)
    file(REMOVE ${page})
  endif()
endforeach()
]==])
set(CPACK_PRE_BUILD_SCRIPTS ${compress_manual})

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/fuzz/out/" "/bench/out/")

include(CPack)

# The checks run the installed binary and the package's on this machine.
if(VENLOX_TESTS AND NOT WIN32)
  set(check_package ${PROJECT_SOURCE_DIR}/tests/packaging/check_package.sh)
  set(check_arguments
    --source ${PROJECT_SOURCE_DIR} --build ${PROJECT_BINARY_DIR}
    --cmake ${CMAKE_COMMAND} --cpack ${CMAKE_CPACK_COMMAND})
  add_test(NAME packaging.install_tree COMMAND bash ${check_package} install ${check_arguments})
  add_test(NAME packaging.deb COMMAND bash ${check_package} deb ${check_arguments})
  set_tests_properties(packaging.install_tree packaging.deb PROPERTIES TIMEOUT 300)
  # Skipped only where no Debian package can be built at all.
  set_tests_properties(packaging.deb PROPERTIES SKIP_RETURN_CODE 77)

  # The Debian package from debian/, built once and then checked; skipped
  # inside that package's own build, and where debhelper or lintian is
  # missing.
  add_test(NAME packaging.debian_build COMMAND bash ${check_package} debian-build ${check_arguments})
  add_test(NAME packaging.debian COMMAND bash ${check_package} debian ${check_arguments})
  add_test(NAME packaging.lintian COMMAND bash ${check_package} lintian ${check_arguments})
  set_tests_properties(packaging.debian_build PROPERTIES
    FIXTURES_SETUP debian_package TIMEOUT 900 SKIP_RETURN_CODE 77 RUN_SERIAL ON)
  set_tests_properties(packaging.debian packaging.lintian PROPERTIES
    FIXTURES_REQUIRED debian_package TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

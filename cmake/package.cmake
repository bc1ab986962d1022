# The Debian package of the driver: every installed file (programs, model data, the CUPS filter
# and the PPDs, the printer application's service), made as Debian makes its packages: stripped
# programs with their debug symbols in a -dbgsym package, compressed manual pages, copyright,
# changelog, maintainer scripts that keep the administrator's settings, and Depends computed
# from the programs. "cmake --build build --target deb" builds what it packs first.
set(QV_PACKAGE_MAINTAINER "Quorvel driver developers <quorvel-driver@example.org>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")
set(QV_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")
set(QV_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where the service unit is installed")
set(QV_DEB_VERSION ${PROJECT_VERSION}-${QV_PACKAGE_RELEASE})
set(_qv_doc share/doc/quorvel-driver)
set(_qv_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_qv_out ${CMAKE_BINARY_DIR}/packaging)

# The printer application runs as a service; its unit names the installed program, so it is
# made when installing, for the prefix installed to.
set(QV_PACKAGE_SERVICE "")
if(QV_WITH_PRINTER_APP)
  set(QV_PACKAGE_SERVICE quorvel-printer-app.service)
  install(CODE "
    file(READ \"${_qv_packaging}/quorvel-printer-app.service.in\" _unit)
    string(REPLACE \"@QV_BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" _unit
           \"\${_unit}\")
    file(WRITE \"${_qv_out}/quorvel-printer-app.service\" \"\${_unit}\")
    file(INSTALL DESTINATION \"${QV_SYSTEMD_UNIT_DIR}\" TYPE FILE
         FILES \"${_qv_out}/quorvel-printer-app.service\")")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                         ${_qv_packaging}/quorvel-printer-app.service.in)
endif()

# Documentation: copyright (machine-readable), the Debian changelog (compressed) and lintian's
# overrides, each with the reason for it.
configure_file(${_qv_packaging}/copyright.in ${_qv_out}/copyright @ONLY)
configure_file(${_qv_packaging}/changelog.in ${_qv_out}/changelog.Debian @ONLY)
find_program(QV_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${_qv_out}/changelog.Debian.gz
  COMMAND ${QV_GZIP} -9nkf ${_qv_out}/changelog.Debian
  DEPENDS ${_qv_out}/changelog.Debian
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${_qv_out}/changelog.Debian.gz)
install(FILES ${_qv_out}/copyright ${_qv_out}/changelog.Debian.gz DESTINATION ${_qv_doc})
install(FILES ${_qv_packaging}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME quorvel-driver)

# Maintainer scripts. The folders the package made for the model data, deepest first: purge
# removes them once the live settings that kept them are gone.
string(REPLACE ";" " " QV_PACKAGE_SETTINGS "${QV_PACKAGE_SETTINGS}")
set(QV_PACKAGE_FOLDERS "")
foreach(model IN LISTS QV_MODELS)
  string(APPEND QV_PACKAGE_FOLDERS "${QV_PRINTERS_ROOT}/${model}/inf ${QV_PRINTERS_ROOT}/${model} ")
endforeach()
set(_folder ${QV_PRINTERS_ROOT})
get_filename_component(_parent ${_folder} DIRECTORY)
while(NOT _parent STREQUAL "/" AND NOT _parent STREQUAL "")
  string(APPEND QV_PACKAGE_FOLDERS "${_folder} ")
  set(_folder ${_parent})
  get_filename_component(_parent ${_folder} DIRECTORY)
endwhile()
string(STRIP "${QV_PACKAGE_FOLDERS}" QV_PACKAGE_FOLDERS)
set(_qv_scripts)
foreach(script IN ITEMS postinst prerm postrm)
  configure_file(${_qv_packaging}/${script}.in ${_qv_out}/control/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  list(APPEND _qv_scripts ${_qv_out}/control/${script})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel-driver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_CONTACT "${QV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QV_PACKAGE_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "driver for Quorvel PW printers (CUPS and IPP Everywhere)")
# CPack puts the summary in front of this.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "This package drives the Quorvel PW series of page printers (the PW5100)
from Linux. It holds:
 - a CUPS filter and a PPD per model, so that a CUPS queue made with
   lpadmin -m quorvel/pw5100.ppd prints from every application;
 - quorvel-printer-app, a printer application that offers the installed
   models as IPP Everywhere printers, run as the systemd service
   quorvel-printer-app.service;
 - qvprint, a print command, and qvprintconf_pw5100, which lists and
   changes the model's stored print settings;
 - qvjobinfo, which shows what a printer job holds.
The model data lives in /opt/quorvel/Printers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Stripped programs, their debug symbols in quorvel-driver-dbgsym (a .ddeb beside the package);
# packaging/dbgsym.cmake mends what CPack gets wrong in it.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${_qv_packaging}/dbgsym.cmake)
# The libraries come from dpkg-shlibdeps, so they stay right however the programs link; the
# programs it runs are named here: CUPS (cups-driverd, which lists and hands out the PPD, is in
# "cups", not in cups-daemon) and its PDF and Ghostscript filters in front of the CUPS filter,
# Ghostscript for qvprint and the printer application, lp for qvprint -d, and the helpers of the
# maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "cups, cups-daemon, cups-client, cups-filters, ghostscript, init-system-helpers (>= 1.54~)")
# Network discovery of the printer application's printers needs Avahi; it prints without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_qv_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# One package of every install component but the live settings.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)

add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Debian package"
  VERBATIM)
# The package target builds every program and file it packs first.
foreach(_qv_packed IN ITEMS rasterfilter qvprintconf rastertoquorvel pdftoquorvel qvppdgen
                            quorvel-printer-app
                            qvjobinfo qvrunjob qvoptions man_pages package_docs)
  if(TARGET ${_qv_packed})
    add_dependencies(deb ${_qv_packed})
  endif()
endforeach()
foreach(model IN LISTS QV_MODELS)
  if(TARGET ppd_${model})
    add_dependencies(deb ppd_${model})
  endif()
endforeach()

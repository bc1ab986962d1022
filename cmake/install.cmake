# Install layout of the driver:
#   ${QV_PRINTERS_ROOT}/<model>/inf/   the model's five data files and rasterfilter beside them
#   <prefix>/bin/qvprintconf_<model>   the configuration command, named after its model
#   <prefix>/bin/qvprint               the print command
# The build tree gets the same layout (<build>/Printers and <build>/bin), so that qvprint and the
# end-to-end tests run without installing; its qvprintconf_<model> works on <build>/Printers.

include(GNUInstallDirs)

set(QV_MODELS pw5100)
set(QV_MODEL_DATA_pw5100 qvpw5100rc qvpw5100func paperinfij2 ImagingArea PaperDimension)

set(QV_BUILD_PRINTERS_ROOT ${CMAKE_BINARY_DIR}/Printers)

# The configuration command's entry compiled against the build tree's printers root.
get_target_property(_qv_main_dir qvprintconf SOURCE_DIR)
get_target_property(_qv_main_sources qvprintconf SOURCES)
list(TRANSFORM _qv_main_sources PREPEND ${_qv_main_dir}/ REGEX "^[^/]")

foreach(model IN LISTS QV_MODELS)
  set(_inf ${QV_PRINTERS_ROOT}/${model}/inf)
  list(TRANSFORM QV_MODEL_DATA_${model} PREPEND ${CMAKE_SOURCE_DIR}/data/${model}/
       OUTPUT_VARIABLE _data)
  # The stored settings (qv<model>rc) change with qvprintconf_<model>: the factory defaults are
  # installed beside them as qv<model>rc.default, and the live file is its own install component,
  # which the package leaves out (its maintainer scripts make the file only where none exists).
  set(_settings ${CMAKE_SOURCE_DIR}/data/${model}/qv${model}rc)
  list(REMOVE_ITEM _data ${_settings})
  install(FILES ${_data} DESTINATION ${_inf})
  install(FILES ${_settings} DESTINATION ${_inf} RENAME qv${model}rc.default)
  install(FILES ${_settings} DESTINATION ${_inf} COMPONENT settings)
  list(APPEND QV_PACKAGE_SETTINGS ${_inf}/qv${model}rc)
  install(TARGETS rasterfilter RUNTIME DESTINATION ${_inf})
  install(PROGRAMS $<TARGET_FILE:qvprintconf> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME qvprintconf_${model})
  # A renamed copy is no install(TARGETS): it is stripped here like the others (install/strip,
  # the package).
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qvprintconf_${model}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

  # Build tree: copies of the data files, renewed from data/ whenever CMake configures, and a
  # link to the filter.
  set(_local_inf ${QV_BUILD_PRINTERS_ROOT}/${model}/inf)
  foreach(_file IN LISTS QV_MODEL_DATA_${model})
    configure_file(${CMAKE_SOURCE_DIR}/data/${model}/${_file} ${_local_inf}/${_file} COPYONLY)
  endforeach()
  file(RELATIVE_PATH _filter_link ${_local_inf} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/rasterfilter)
  file(CREATE_LINK ${_filter_link} ${_local_inf}/rasterfilter SYMBOLIC)

  add_executable(qvprintconf_local_${model} ${_qv_main_sources})
  set_target_properties(qvprintconf_local_${model} PROPERTIES OUTPUT_NAME qvprintconf_${model})
  target_compile_definitions(qvprintconf_local_${model}
                             PRIVATE QV_PRINTERS_ROOT="${QV_BUILD_PRINTERS_ROOT}")
  target_link_libraries(qvprintconf_local_${model} PRIVATE qvprintconf_core)
endforeach()

# The print command, with the printers root of this build as its default.
file(READ ${CMAKE_SOURCE_DIR}/scripts/qvprint _qvprint)
string(FIND "${_qvprint}" "\nQVPRINT_VERSION=${PROJECT_VERSION}\n" _qv_version_at)
if(_qv_version_at EQUAL -1)
  message(FATAL_ERROR "scripts/qvprint: QVPRINT_VERSION is not the project's version ${PROJECT_VERSION}")
endif()
string(REPLACE "QVPRINT_DEFAULT_ROOT=/opt/quorvel/Printers"
               "QVPRINT_DEFAULT_ROOT=${QV_PRINTERS_ROOT}" _qvprint "${_qvprint}")
file(WRITE ${CMAKE_BINARY_DIR}/install/qvprint "${_qvprint}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/qvprint)
install(PROGRAMS ${CMAKE_BINARY_DIR}/install/qvprint DESTINATION ${CMAKE_INSTALL_BINDIR})

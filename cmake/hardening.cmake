# Release and package builds are hardened the way Debian builds its packages: position-independent
# executables, full RELRO, _FORTIFY_SOURCE and the stack protector. Debug builds (the asan and fuzz
# presets) keep their own flags; _FORTIFY_SOURCE needs optimisation.
option(QV_HARDENING "Hardening flags for Release and RelWithDebInfo builds" ON)
if(QV_HARDENING)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  # Debian's compiler makes PIE by default; elsewhere it is asked for in release builds only,
  # so that sanitizer builds keep their own command lines.
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
  set(_qv_release "$<CONFIG:Release,RelWithDebInfo>")
  add_compile_options("$<${_qv_release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                      "$<${_qv_release}:-fstack-protector-strong>")
  add_link_options("$<${_qv_release}:LINKER:-z,relro,-z,now>")
endif()

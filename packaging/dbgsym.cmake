# Run by CPack after packaging. CPack's -dbgsym package lists its files in md5sums by their paths
# in the build tree and has no documentation folder: it is made again from its own contents, with
# md5sums of the packaged paths and the link to the main package's documentation that Debian's
# -dbgsym packages have.
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(_tree ${CPACK_TOPLEVEL_DIRECTORY}/dbgsym-tree)
  file(REMOVE_RECURSE ${_tree})
  execute_process(COMMAND dpkg-deb -R ${_package} ${_tree} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${_tree} ${_tree}/usr/*)
  list(SORT _files)
  if(_files STREQUAL "")
    message(FATAL_ERROR "${_package} holds no debug symbols")
  endif()
  set(_sums "")
  foreach(_file IN LISTS _files)
    file(MD5 ${_tree}/${_file} _sum)
    string(APPEND _sums "${_sum}  ${_file}\n")
  endforeach()
  file(WRITE ${_tree}/DEBIAN/md5sums "${_sums}")
  string(REGEX REPLACE "^.*/([^/_]+)-dbgsym_[^/]*$" "\\1" _main ${_package})
  file(MAKE_DIRECTORY ${_tree}/usr/share/doc)
  file(CREATE_LINK ${_main} ${_tree}/usr/share/doc/${_main}-dbgsym SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group -b ${_tree} ${_package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${_tree})
endforeach()

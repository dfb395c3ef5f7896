# qv_include_root(<target> <module>)
#
# A library's include root holds its own headers and nothing else: a folder
# in the build tree with one link, <module>, to src/<module>, added as the
# target's PUBLIC include directory. "module/file.h" then finds the headers of
# this library and of the libraries it links, and an include of a module it
# does not link fails to build. A nested module ("platform/window") gets the
# link platform/window inside its folder, so its headers keep their spelling.
set(QV_INCLUDE_ROOT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../src)
cmake_path(NORMAL_PATH QV_INCLUDE_ROOT_SOURCE)

function(qv_include_root target module)
  set(source ${QV_INCLUDE_ROOT_SOURCE}/${module})
  if(NOT IS_DIRECTORY ${source})
    message(FATAL_ERROR "qv_include_root(${target} ${module}): no folder ${source}")
  endif()
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  set(link ${root}/${module})
  cmake_path(GET link PARENT_PATH parent)
  file(MAKE_DIRECTORY ${parent})
  # A real folder left where the link belongs would hide the sources.
  if(EXISTS ${link} AND NOT IS_SYMLINK ${link})
    message(FATAL_ERROR "qv_include_root(${target} ${module}): ${link} is not a link")
  endif()
  file(CREATE_LINK ${source} ${link} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

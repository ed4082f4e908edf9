# What every target of the project sets for itself: its warnings, and for a library the one
# folder of headers it exposes. Included by the top-level CMakeLists.txt before the folders.

option(GIF_TOOLS_STRICT
       "Stop at any warning, and warn also of implicit conversions, shadowing and C-style casts"
       OFF)

# gif_tools_warnings(TARGET): the warnings of TARGET's own sources; every target calls it.
function(gif_tools_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(GIF_TOOLS_STRICT)
    target_compile_options(${target} PRIVATE
      -Werror -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast)
  endif()
  set_property(TARGET ${target} PROPERTY GIF_TOOLS_WARNINGS ON)
endfunction()

# gif_tools_static_runtime(PROGRAM): the C++ runtime and libgcc linked into PROGRAM, so that it
# starts without loading them (most of a run on a tiny file) and needs only the C library.
# Sanitized builds keep the shared runtime their sanitizers expect.
function(gif_tools_static_runtime program)
  if(NOT GIF_TOOLS_SANITIZE AND NOT GIF_TOOLS_FUZZ)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# gif_tools_headers(LIBRARY FOLDER): the headers of FOLDER, included as "FOLDER/name.h", reach
# LIBRARY and whatever links it, and nothing else. The include directory holds only a link to
# FOLDER, so a source that includes a header of a library it does not link fails to compile.
function(gif_tools_headers library folder)
  set(root ${PROJECT_BINARY_DIR}/include/${library})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${library} PUBLIC ${root})
endfunction()

# gif_tools_check_targets(): stops the configure step at a target that did not call
# gif_tools_warnings, or that reaches every header through the source root.
function(gif_tools_check_targets)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(warnings ${target} GIF_TOOLS_WARNINGS)
      if(NOT warnings)
        message(FATAL_ERROR "${folder}: target ${target} sets no warnings; "
                            "call gif_tools_warnings(${target}) after it is added")
      endif()
      get_target_property(includes ${target} INCLUDE_DIRECTORIES)
      get_target_property(interface ${target} INTERFACE_INCLUDE_DIRECTORIES)
      if(${PROJECT_SOURCE_DIR} IN_LIST includes OR ${PROJECT_SOURCE_DIR} IN_LIST interface)
        message(FATAL_ERROR "${folder}: target ${target} includes from the source root, which "
                            "reaches every folder's headers; link the libraries it uses instead")
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
endfunction()

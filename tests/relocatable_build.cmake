# Checks that the build compiles the same text wherever the checkout lies,
# which the compiler cache needs to serve a fresh clone, another worktree or
# a package export (scripts/ccache-settings.sh): no compiler definition in
# compile_commands.json, no batch of files (cmake/source_batches.cmake) and
# no header that CMake precompiles names the source or the build folder. The other paths
# of a compile command (include folders, the source, the object) are the
# ones that ccache counts from its base folder.
#
#   cmake -DSOURCE_DIR=<checkout> -DBINARY_DIR=<build> -P relocatable_build.cmake
foreach(folder SOURCE_DIR BINARY_DIR)
  if(NOT IS_DIRECTORY "${${folder}}")
    message(FATAL_ERROR "relocatable_build: ${folder} '${${folder}}' is no folder")
  endif()
endforeach()

function(names_a_folder text result)
  string(FIND "${text}" "${SOURCE_DIR}" in_source)
  string(FIND "${text}" "${BINARY_DIR}" in_build)
  if(in_source GREATER_EQUAL 0 OR in_build GREATER_EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# What the compile commands compile and force-include from the build folder
# (batches, CMake's unity files if a target turns them on, precompiled
# headers) is read too, but for the build paths' own files
# (velmora_build_paths), which hold them by design.
set(findings "")
set(generated "")
file(READ "${BINARY_DIR}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON command GET "${commands}" ${index} command)
  string(JSON file GET "${commands}" ${index} file)
  cmake_path(IS_PREFIX BINARY_DIR "${file}" in_build)
  if(in_build AND NOT file MATCHES "_build_paths\\.cpp$")
    list(APPEND generated "${file}")
  endif()
  separate_arguments(words UNIX_COMMAND "${command}")
  set(included FALSE)
  foreach(word IN LISTS words)
    if(included AND word STREQUAL "-Xclang")
      continue()  # clang's form: -Xclang -include -Xclang FILE
    elseif(included)
      list(APPEND generated "${word}")
      set(included FALSE)
    elseif(word STREQUAL "-include")
      set(included TRUE)
    elseif(word MATCHES "^-D")
      names_a_folder("${word}" named)
      if(named)
        string(APPEND findings "  the compile command of ${file} defines ${word}\n")
      endif()
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES generated)
if(NOT generated)
  message(FATAL_ERROR "relocatable_build: no batches and no precompiled headers among the compile commands")
endif()
foreach(file IN LISTS generated)
  file(READ "${file}" text)
  names_a_folder("${text}" named)
  if(named)
    string(APPEND findings "  ${file} names the folder of the source or the build\n")
  endif()
endforeach()

if(findings)
  message(FATAL_ERROR "relocatable_build: the build compiles text that names its own folders, so that the "
                      "same tree at another path misses the compiler cache:\n${findings}")
endif()

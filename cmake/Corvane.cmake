# Build helpers shared by every subsystem folder.

if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings in our own sources; CORVANE_WERROR (the test script's builds) makes each an error, so
# a new one fails CI. Third-party headers come in as system headers and stay out of it.
option(CORVANE_WERROR "Treat warnings in our own sources as errors" OFF)
function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# corvane_library(<target> [DEPS libs...] [SOURCES extra...] [DIRS subfolders...])
# Every .cpp in the folder (or in the listed sub-folders) becomes part of the library,
# so adding a source file needs no edit here.
function(corvane_library name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES;DIRS" ${ARGN})
  set(srcs)
  if(A_DIRS)
    foreach(d IN LISTS A_DIRS)
      file(GLOB part CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
      list(APPEND srcs ${part})
    endforeach()
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs AND NOT A_SOURCES)
    # A folder whose first code has not arrived yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  corvane_warnings(${name})
endfunction()

# The fuzz build: optimised (-O1 unless the flags name a level) with debug info, and every UBSan
# finding ends the run like an ASan one, without environment settings.
if(CORVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}" MATCHES "-O[0-9sgz]")
    add_compile_options(-O1)
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()

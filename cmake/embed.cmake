# corvane_embed(target file...) builds a static library holding each file's bytes, reachable through
# corvane::embedded::file("name.ext") declared in core/embedded.h.
function(corvane_embed target)
  set(out ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  string(REPLACE ";" "|" files_arg "${ARGN}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFILES=${files_arg} -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    VERBATIM
    DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${target}")
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

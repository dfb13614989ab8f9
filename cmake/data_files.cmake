# The station lists and recordings of data/ that are built into the program, and the name the
# catalogue looks each one up by: "R_" + the file name upper-cased, every character other than
# a letter or a digit "_" (night-owl.mp3 gives R_NIGHT_OWL_MP3). That rule counts UTF-16 units,
# while CMake's string functions work on bytes, so the two agree only for ASCII names: a data
# file whose name holds anything but letters, digits, ".", "_" or "-" stops the configure step
# rather than being embedded under a name nothing looks up. Used by cmake/embed_data.cmake
# (Linux) and cmake/embed_data_rc.cmake (Windows).

# The data files' full paths, sorted, in `out`.
function(kestrum_data_files out)
  file(GLOB files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/data/*.txt" "${CMAKE_SOURCE_DIR}/data/*.mp3")
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# The block name of the data file at path `f` in `out`. `unsafe` matches what the generated
# file cannot hold in the path; `unsafe_text` names it and says why, for the error.
function(kestrum_data_block_name f unsafe unsafe_text out)
  get_filename_component(base "${f}" NAME)
  if(NOT base MATCHES "^[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "data/${base}: a built-in data file name may use only ASCII letters, digits, "
                        "'.', '_' and '-'; otherwise its block name would not match the one the program "
                        "looks up. Rename the file.")
  endif()
  if(f MATCHES "${unsafe}")
    message(FATAL_ERROR "${f}: the path of a built-in data file may not contain ${unsafe_text}; "
                        "build from a folder without them")
  endif()
  string(TOUPPER "${base}" up)
  string(REGEX REPLACE "[^A-Z0-9]" "_" up "${up}")
  set(${out} "R_${up}" PARENT_SCOPE)
endfunction()
